// The fixed-layout texts of the message streams, against golden texts: the
// banner, the parameter listing, the read summary and the solution summaries.
#include "api/kovrasummary.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "api/kovrainfo.h"
#include "api/kovraparam.h"
#include "api/kovrasol.h"

namespace kovrasummary_test {

// The stream callback may run more than once for one text, so each piece is appended. The handle
// must point to a std::string that lives as long as the link is used.
void KVR_CALL collect(void *h, const char *text) { *static_cast<std::string *>(h) += text; }

// The newline that ends the text adds no empty element, but an empty line inside it is kept:
// "a\n\nb\n" gives "a", "" and "b". The line count and the blank separators in the parameter
// listing depend on this.
std::vector<std::string> splitlines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Each test gets its own environment and task, with the task's message and warning streams
// gathered in msg and wrn. Both strings keep growing until cleared, so a test that prints again
// must clear them or expect the sum.
class Summaries : public testing::Test {
 protected:
  // The environment comes first because the task is made in it. A fatal failure here keeps the
  // test body from running.
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_MSG, &msg, collect), KVR_RES_OK);
    ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_WRN, &wrn, collect), KVR_RES_OK);
  }
  // Reverse order of SetUp: the task goes before the environment it was made in.
  void TearDown() override {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  // Two free constraints, three variables fixed at 0 in a quadratic cone, the
  // first of them integer: the zero point is feasible and optimal, so every
  // measure of the summaries is 0.
  void smallproblem() {
    // The variables are appended before the cone and the integer type, which refer to them by
    // index.
    ASSERT_EQ(KVR_appendcons(task, 2), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
    const int32_t members[] = {0, 1, 2};
    ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 3, members), KVR_RES_OK);
    ASSERT_EQ(KVR_putvartype(task, 0, KVR_VAR_TYPE_INT), KVR_RES_OK);
  }
  // Marks a solution as defined without giving values: every array is null. The statuses are set
  // separately, since KVR_putsolution takes none; after it alone a summary shows UNKNOWN. A fatal
  // failure in this helper ends only the helper, not the calling test.
  void definesolution(int32_t whichsol, int32_t prosta, int32_t solsta) {
    ASSERT_EQ(KVR_putsolution(task, whichsol, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              KVR_RES_OK);
    kovrasol_putprosta(task, whichsol, prosta);
    kovrasol_putsolsta(task, whichsol, solsta);
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  // The task's streams hold the addresses of these strings, one for each stream, so a test can
  // tell which stream a text went to.
  std::string msg, wrn;
};

// The version and build date are asked from the library, so the expected text follows a new build.
// The platform line is a literal and ties the test to 64-bit x86 Linux.
TEST_F(Summaries, Banner) {
  std::string out;
  // The banner goes to the environment's stream, which the fixture leaves unlinked; msg and wrn
  // belong to the task.
  ASSERT_EQ(KVR_linkfunctoenvstream(env, KVR_STREAM_MSG, &out, collect), KVR_RES_OK);
  int32_t major, minor, revision;
  char state[KVR_MAX_STR_LEN], date[KVR_MAX_STR_LEN];
  KVR_getversion(&major, &minor, &revision);
  KVR_getbuildinfo(state, date);
  // The version line built below has no place for a state text, so a build that reports one stops
  // here.
  ASSERT_STREQ(state, "");
  char version[2 * KVR_MAX_STR_LEN];
  std::snprintf(version, sizeof version, "KOVRA Version %d.%d.%d (Build date: %s)\n",
                static_cast<int>(major), static_cast<int>(minor), static_cast<int>(revision),
                date);
  ASSERT_EQ(KVR_echointro(env, 0), KVR_RES_OK);
  EXPECT_EQ(out, std::string("\n") + version + "Platform: Linux/64-X86\n\n");

  // The long form adds the library search path, one directory a line.
  const char *old = std::getenv("LD_LIBRARY_PATH");
  // Copied before setenv, which may invalidate the string getenv returned. Afterwards old serves
  // only to tell whether the variable was set.
  const std::string saved = old ? old : "";
  ::setenv("LD_LIBRARY_PATH", "/opt/a:/opt/b", 1);
  out.clear();
  ASSERT_EQ(KVR_echointro(env, 1), KVR_RES_OK);
  EXPECT_EQ(out, std::string("\n") + version +
                     "Platform: Linux/64-X86\n\n"
                     "\nOperating system variables\n"
                     " LD_LIBRARY_PATH          :\n"
                     "   /opt/a\n   /opt/b\n");
  // A variable that was unset is removed again, because an empty value is not the same as none.
  if (old)
    ::setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
  else
    ::unsetenv("LD_LIBRARY_PATH");
}

TEST_F(Summaries, ParameterListing) {
  // The value holds printf conversions, so a listing that used it as a format string would go
  // looking for arguments that were never passed.
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_STAT_KEY, "100% %s %d"), KVR_RES_OK);
  ASSERT_EQ(KVR_putdouparam(task, KVR_DPAR_OPTIMIZER_MAX_TIME, 0.5), KVR_RES_OK);
  ASSERT_EQ(KVR_printparam(task), KVR_RES_OK);
  const std::vector<std::string> lines = splitlines(msg);
  const size_t ni = KOVRAPARAM_NUMINT, nd = KOVRAPARAM_NUMDOU, ns = KOVRAPARAM_NUMSTR;
  // One heading and ni rows, then a blank line and a heading before each of the other two groups:
  // 1 + ni + 2 + nd + 2 + ns.
  ASSERT_EQ(lines.size(), 1 + ni + 2 + nd + 2 + ns);
  EXPECT_EQ(lines[0], "Integer parameters");
  // Limit kind "none" shows NONE twice; a lower limit only, once.
  EXPECT_EQ(lines[1 + KVR_IPAR_SOL_READ_NAME_WIDTH],
            "153 KVR_IPAR_SOL_READ_NAME_WIDTH                    : -1                   NONE     "
            "            NONE              ");
  EXPECT_EQ(lines[1 + KVR_IPAR_SOL_READ_WIDTH],
            "154 KVR_IPAR_SOL_READ_WIDTH                         : 1024                 80       "
            "            NONE              ");
  EXPECT_EQ(lines[1 + ni], "");
  EXPECT_EQ(lines[2 + ni], "Double parameters");
  // The first double is at 3 + ni, after the blank line and the heading. Only the first 72
  // characters are compared, which leaves out the limits: 4 for a two-digit number and its spaces,
  // 48 for the name, 2 for the colon, 14 for the value and 4 spaces.
  EXPECT_EQ(lines[3 + ni + KVR_DPAR_OPTIMIZER_MAX_TIME].substr(0, 72),
            std::to_string(KVR_DPAR_OPTIMIZER_MAX_TIME) + "  " +
                "KVR_DPAR_OPTIMIZER_MAX_TIME                     : 5.00000000e-01    ");
  // The doubles end at 2 + ni + nd and a blank line follows, which puts this heading at 4 + ni +
  // nd and the first string at 5 + ni + nd.
  EXPECT_EQ(lines[4 + ni + nd], "String parameters");
  // Values are printed literally, percent signs included.
  EXPECT_EQ(lines[5 + ni + nd + KVR_SPAR_STAT_KEY],
            "22  KVR_SPAR_STAT_KEY                               : 100% %s %d");
}

// No file is read: the information items are filled by hand while the task stays empty, so the
// counts printed must come from the items. The objective sense is set on the task itself.
TEST_F(Summaries, ReadSummary) {
  kovrainfo_putiinf(task, KVR_IINF_RD_PROTYPE, KVR_PROBTYPE_CONIC);
  kovrainfo_putiinf(task, KVR_IINF_RD_NUMVAR, 5);
  kovrainfo_putiinf(task, KVR_IINF_RD_NUMBARVAR, 1);
  kovrainfo_putiinf(task, KVR_IINF_RD_NUMCON, 3);
  kovrainfo_putliinf(task, KVR_LIINF_RD_NUMACC, 2);
  kovrainfo_putliinf(task, KVR_LIINF_RD_NUMDJC, 0);
  kovrainfo_putiinf(task, KVR_IINF_RD_NUMCONE, 1);
  kovrainfo_putiinf(task, KVR_IINF_RD_NUMINTVAR, 4);
  kovrainfo_putdinf(task, KVR_DINF_READ_DATA_TIME, 0.3);
  ASSERT_EQ(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
  ASSERT_EQ(KVR_readsummary(task, KVR_STREAM_WRN), KVR_RES_OK);
  EXPECT_EQ(wrn,
            "\nRead summary\n"
            "  Type                     : CONIC (conic optimization problem)\n"
            "  Objective sense          : maximize\n"
            "  Scalar variables         : 5           \n"
            "  Matrix variables         : 1           \n"
            "  Scalar constraints       : 3           \n"
            "  Affine conic constraints : 2           \n"
            "  Disjunctive constraints  : 0           \n"
            "  Cones                    : 1           \n"
            "  Integers                 : 4           \n"
            "  Time                     : 0.3     \n"
            "\n");
  EXPECT_EQ(msg, "");  // only the stream asked for

  wrn.clear();
  // A log level of 0 silences the summary but is no error. It does not hide bad arguments either:
  // the invalid stream below is still refused.
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_LOG, 0), KVR_RES_OK);
  EXPECT_EQ(KVR_readsummary(task, KVR_STREAM_WRN), KVR_RES_OK);
  EXPECT_EQ(wrn, "");
  EXPECT_EQ(KVR_readsummary(task, 4), KVR_RES_ERR_INVALID_STREAM);
  EXPECT_EQ(KVR_readsummary(nullptr, 0), KVR_RES_ERR_NULL_TASK);
}

TEST_F(Summaries, SolutionSummaries) {
  smallproblem();
  // Nothing defined: nothing printed.
  ASSERT_EQ(KVR_solutionsummary(task, KVR_STREAM_MSG), KVR_RES_OK);
  // The call succeeded without text, so msg needs no clearing before the next summary.
  EXPECT_EQ(msg, "");

  definesolution(KVR_SOL_ITR, KVR_PRO_STA_PRIM_AND_DUAL_FEAS, KVR_SOL_STA_OPTIMAL);
  definesolution(KVR_SOL_BAS, KVR_PRO_STA_PRIM_AND_DUAL_FEAS, KVR_SOL_STA_OPTIMAL);
  definesolution(KVR_SOL_ITG, KVR_PRO_STA_PRIM_FEAS, KVR_SOL_STA_INTEGER_OPTIMAL);
  ASSERT_EQ(KVR_solutionsummary(task, KVR_STREAM_MSG), KVR_RES_OK);
  // The solutions come in the order interior-point, basic, integer, each after a blank line. The
  // integer one has no dual line, and its primal line ends with an extra itg figure.
  EXPECT_EQ(msg,
            "\nInterior-point solution summary\n"
            "  Problem status  : PRIMAL_AND_DUAL_FEASIBLE\n"
            "  Solution status : OPTIMAL\n"
            "  Primal.  obj: 0.0000000000e+00    nrm: 0e+00    Viol.  con: 0e+00    var: 0e+00  "
            "  cones: 0e+00  \n"
            "  Dual.    obj: 0.0000000000e+00    nrm: 0e+00    Viol.  con: 0e+00    var: 0e+00  "
            "  cones: 0e+00  \n"
            "\nBasic solution summary\n"
            "  Problem status  : PRIMAL_AND_DUAL_FEASIBLE\n"
            "  Solution status : OPTIMAL\n"
            "  Primal.  obj: 0.0000000000e+00    nrm: 0e+00    Viol.  con: 0e+00    var: 0e+00  "
            "  cones: 0e+00  \n"
            "  Dual.    obj: 0.0000000000e+00    nrm: 0e+00    Viol.  con: 0e+00    var: 0e+00  "
            "  cones: 0e+00  \n"
            "\nInteger solution solution summary\n"
            "  Problem status  : PRIMAL_FEASIBLE\n"
            "  Solution status : INTEGER_OPTIMAL\n"
            "  Primal.  obj: 0.0000000000e+00    nrm: 0e+00    Viol.  con: 0e+00    var: 0e+00  "
            "  cones: 0e+00    itg: 0e+00  \n");
}

TEST_F(Summaries, MeasuresOfTheSolution) {
  // min x, x >= 0, at x = 2 with the dual 1 of its bound: objective 2 and 0,
  // norms 2 and 1, no violation.
  ASSERT_EQ(KVR_appendvars(task, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_LO, 0.0, 0.0), KVR_RES_OK);
  // The primal objective is 1 * 2 = 2 and the dual one is the bound times its dual, 0 * 1 = 0. The
  // cost 1 less the dual 1 leaves 0, so the dual violation is 0 too.
  ASSERT_EQ(KVR_putcj(task, 0, 1.0), KVR_RES_OK);
  const int32_t skx[] = {KVR_SK_BAS};
  const double xx[] = {2.0}, slx[] = {1.0};
  ASSERT_EQ(KVR_putsolution(task, KVR_SOL_ITR, nullptr, skx, nullptr, nullptr, xx, nullptr,
                            nullptr, nullptr, slx, nullptr, nullptr),
            KVR_RES_OK);
  ASSERT_EQ(KVR_onesolutionsummary(task, KVR_STREAM_MSG, KVR_SOL_ITR), KVR_RES_OK);
  // The single-solution form starts without the blank line that KVR_solutionsummary puts before
  // each block. With no constraints and no cones in the task, the violations list only var.
  EXPECT_EQ(msg,
            "Interior-point solution summary\n"
            "  Problem status  : UNKNOWN\n"
            "  Solution status : UNKNOWN\n"
            "  Primal.  obj: 2.0000000000e+00    nrm: 2e+00    Viol.  var: 0e+00  \n"
            "  Dual.    obj: 0.0000000000e+00    nrm: 1e+00    Viol.  var: 0e+00  \n");
}

TEST_F(Summaries, CertificatesAndSwitches) {
  ASSERT_EQ(KVR_appendvars(task, 1), KVR_RES_OK);
  // The text stops inside the problem status line. Each case's text completes it and adds the
  // solution status line.
  const char *head = "Interior-point solution summary\n  Problem status  : ";
  const char *primal = "  Primal.  obj: 0.0000000000e+00    nrm: 0e+00    Viol.  var: 0e+00  \n";
  const char *dual = "  Dual.    obj: 0.0000000000e+00    nrm: 0e+00    Viol.  var: 0e+00  \n";
  struct Case {
    int32_t prosta, solsta;
    const char *text;
  } cases[] = {
      {KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER,
       "PRIMAL_INFEASIBLE\n  Solution status : PRIMAL_INFEASIBLE_CER\n"},
      {KVR_PRO_STA_DUAL_INFEAS, KVR_SOL_STA_DUAL_INFEAS_CER,
       "DUAL_INFEASIBLE\n  Solution status : DUAL_INFEASIBLE_CER\n"},
      {KVR_PRO_STA_ILL_POSED, KVR_SOL_STA_PRIM_ILLPOSED_CER,
       "ILL_POSED\n  Solution status : PRIMAL_ILLPOSED_CER\n"},
      {KVR_PRO_STA_ILL_POSED, KVR_SOL_STA_DUAL_ILLPOSED_CER,
       "ILL_POSED\n  Solution status : DUAL_ILLPOSED_CER\n"},
  };
  for (const Case &c : cases) {
    // Each round redefines the same interior-point solution, so only the statuses differ between
    // cases.
    definesolution(KVR_SOL_ITR, c.prosta, c.solsta);
    msg.clear();
    ASSERT_EQ(KVR_onesolutionsummary(task, KVR_STREAM_MSG, KVR_SOL_ITR), KVR_RES_OK);
    // A primal certificate has no primal line, a dual one no dual line.
    const bool primalcer =
        c.solsta == KVR_SOL_STA_PRIM_INFEAS_CER || c.solsta == KVR_SOL_STA_PRIM_ILLPOSED_CER;
    EXPECT_EQ(msg, std::string(head) + c.text + (primalcer ? dual : primal));
  }
  // Undefined solutions and a log level of 0 print nothing.
  msg.clear();
  EXPECT_EQ(KVR_onesolutionsummary(task, KVR_STREAM_MSG, KVR_SOL_BAS), KVR_RES_OK);
  // The interior-point solution is still defined from the last round, so the silence of the next
  // two calls is due to the log level alone.
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_LOG, 0), KVR_RES_OK);
  EXPECT_EQ(KVR_onesolutionsummary(task, KVR_STREAM_MSG, KVR_SOL_ITR), KVR_RES_OK);
  EXPECT_EQ(KVR_solutionsummary(task, KVR_STREAM_MSG), KVR_RES_OK);
  EXPECT_EQ(msg, "");
  EXPECT_EQ(KVR_onesolutionsummary(task, KVR_STREAM_MSG, 3), KVR_RES_ERR_INVALID_WHICHSOL);
  EXPECT_EQ(KVR_solutionsummary(task, -1), KVR_RES_ERR_INVALID_STREAM);
}

}  // namespace kovrasummary_test
