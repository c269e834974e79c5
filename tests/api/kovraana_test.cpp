// The problem analyzer: its report at every level against golden texts, its
// information items, and the bucket labels of its two histogram forms.
#include "api/kovraana.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "api/kovra.h"
#include "api/kovrainfo.h"

namespace kovraana_test {

// The handle is the address of the fixture's msg, so report pieces pile up there in the order the
// task writes them, until a test clears it.
void KVR_CALL collect(void *h, const char *text) { *static_cast<std::string *>(h) += text; }

// A path that cannot be opened gives an empty string. The golden comparison then fails, because
// levels() returns at least its "=== level" lines.
std::string readfile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets its own environment and empty task. The builders use fixed indices from 0, so
// they need an empty task. Their ASSERT macros only leave the builder itself: after a failure
// inside lp() or fresh() the calling test runs on.
class Analyzer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    // The task keeps a pointer to msg, a member of the fixture, so the link stays valid until
    // TearDown deletes the task.
    ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_MSG, &msg, collect), KVR_RES_OK);
  }
  void TearDown() override {
    // The task was made in env, so it goes first.
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  // Replaces both env and task, which also drops parameters such as the log level that levels()
  // leaves at 3. msg keeps its text, and levels() clears it before each report.
  void fresh() {
    TearDown();
    SetUp();
  }
  // Two rows (UP, FX) over three variables (RA [0, 5], FX 0, LO 3) with
  // coefficients 5, 10, 0.5, -1 and c = (0, -2, 3).
  void lp() {
    ASSERT_EQ(KVR_appendcons(task, 2), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
    // With the bounds below the rows read 5 x0 + 10 x1 <= 4 and 0.5 x1 - x2 = 0.
    ASSERT_EQ(KVR_putaij(task, 0, 0, 5.0), KVR_RES_OK);
    ASSERT_EQ(KVR_putaij(task, 0, 1, 10.0), KVR_RES_OK);
    ASSERT_EQ(KVR_putaij(task, 1, 1, 0.5), KVR_RES_OK);
    ASSERT_EQ(KVR_putaij(task, 1, 2, -1.0), KVR_RES_OK);
    ASSERT_EQ(KVR_putconbound(task, 0, KVR_BK_UP, -1e30, 4), KVR_RES_OK);
    ASSERT_EQ(KVR_putconbound(task, 1, KVR_BK_FX, 0, 0), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_RA, 0, 5), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarbound(task, 1, KVR_BK_FX, 0, 0), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarbound(task, 2, KVR_BK_LO, 3, 1e30), KVR_RES_OK);
    ASSERT_EQ(KVR_putcj(task, 1, -2), KVR_RES_OK);
    ASSERT_EQ(KVR_putcj(task, 2, 3), KVR_RES_OK);
  }
  // The LP with a binary and a general integer variable.
  void mip() {
    lp();
    ASSERT_EQ(KVR_putvartype(task, 0, KVR_VAR_TYPE_INT), KVR_RES_OK);
    // Narrowing the range from [0, 5] to [0, 1] is what turns variable 0 from a general integer
    // into a binary. Variable 2 keeps its lower bound 3 and counts as general, variable 1 stays
    // continuous.
    ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_RA, 0, 1), KVR_RES_OK);
    ASSERT_EQ(KVR_putvartype(task, 2, KVR_VAR_TYPE_INT), KVR_RES_OK);
  }
  // The LP with a quadratic cone, a rotated-cone ACC of three rows and a
  // 3x3 semidefinite variable.
  void conic() {
    lp();
    const int32_t members[] = {0, 1, 2};
    ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0, 3, members), KVR_RES_OK);
    ASSERT_EQ(KVR_appendafes(task, 3), KVR_RES_OK);
    // One entry in each row of F, in columns 0, 2 and 1, with magnitudes spread from 1e-3 to 2.
    ASSERT_EQ(KVR_putafefentry(task, 0, 0, 1.0), KVR_RES_OK);
    ASSERT_EQ(KVR_putafefentry(task, 1, 2, 2.0), KVR_RES_OK);
    ASSERT_EQ(KVR_putafefentry(task, 2, 1, 1e-3), KVR_RES_OK);
    int64_t dom = 0;
    ASSERT_EQ(KVR_appendrquadraticconedomain(task, 3, &dom), KVR_RES_OK);
    const int64_t afes[] = {0, 1, 2};
    ASSERT_EQ(KVR_appendacc(task, dom, 3, afes, nullptr), KVR_RES_OK);
    const int32_t dim = 3;
    ASSERT_EQ(KVR_appendbarvars(task, 1, &dim), KVR_RES_OK);
  }
  // The report at levels 0 to 3, each after a "=== level" line.
  std::string levels() {
    std::string all;
    for (int32_t level = 0; level <= 3; ++level) {
      // Cleared for each level, so a section holds the text of one analysis only. The checks here
      // are EXPECT because ASSERT cannot be used in a function that returns a value.
      msg.clear();
      EXPECT_EQ(KVR_putintparam(task, KVR_IPAR_LOG_ANA_PRO, level), KVR_RES_OK);
      EXPECT_EQ(KVR_analyzeproblem(task, KVR_STREAM_MSG), KVR_RES_OK);
      all += "=== level " + std::to_string(level) + "\n" + msg;
    }
    return all;
  }
  // The stored text holds all four levels with their "=== level" lines, exactly as levels() joins
  // them, so a change at one level shows up in the same comparison.
  std::string golden(const char *name) {
    return readfile(std::string(KOVRA_TEST_DATA) + "/kovraana/" + name + ".txt");
  }
  int32_t iinf(int32_t item) {
    // The return code is dropped. If the call leaves v alone the result is -1, which no expected
    // count equals.
    int32_t v = -1;
    KVR_getintinf(task, static_cast<KVRiinfitem_enum>(item), &v);
    return v;
  }
  int64_t liinf(int32_t item) {
    int64_t v = -1;
    KVR_getlintinf(task, static_cast<KVRliinfitem_enum>(item), &v);
    return v;
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  std::string msg;
};

TEST_F(Analyzer, GoldenReports) {
  lp();
  EXPECT_EQ(levels(), golden("lp"));
  fresh();
  mip();
  EXPECT_EQ(levels(), golden("mip"));
  EXPECT_EQ(iinf(KVR_IINF_ANA_PRO_NUM_VAR_BIN), 1);
  EXPECT_EQ(iinf(KVR_IINF_ANA_PRO_NUM_VAR_INT), 1);
  EXPECT_EQ(iinf(KVR_IINF_ANA_PRO_NUM_VAR_CONT), 1);
  fresh();
  conic();
  EXPECT_EQ(levels(), golden("conic"));
  // Rows: 2 linear constraints plus the 3 rows of the ACC. Columns: 3 scalar variables plus the
  // lower triangle of the 3x3 variable, 3 * 4 / 2 = 6, together 9.
  EXPECT_EQ(liinf(KVR_LIINF_ANA_PRO_SCALARIZED_CONSTRAINT_MATRIX_NUM_ROWS), 5);
  EXPECT_EQ(liinf(KVR_LIINF_ANA_PRO_SCALARIZED_CONSTRAINT_MATRIX_NUM_COLUMNS), 9);
}

TEST_F(Analyzer, AfiroItemsAndAStreamThatDoesNotExist) {
  const std::string file = std::string(KOVRA_TEST_DATA) + "/netlib/afiro.mps.gz";
  ASSERT_EQ(KVR_readdata(task, file.c_str()), KVR_RES_OK);
  msg.clear();
  // An unknown stream number is no error: nothing is written to msg, yet the information items are
  // still computed.
  EXPECT_EQ(KVR_analyzeproblem(task, 4), KVR_RES_OK);
  EXPECT_EQ(msg, "");
  // The kinds add up to the total: 8 equalities, 19 upper bounded and 0 lower bounded rows make
  // 27.
  EXPECT_EQ(iinf(KVR_IINF_ANA_PRO_NUM_CON), 27);
  EXPECT_EQ(iinf(KVR_IINF_ANA_PRO_NUM_CON_EQ), 8);
  EXPECT_EQ(iinf(KVR_IINF_ANA_PRO_NUM_CON_UP), 19);
  EXPECT_EQ(iinf(KVR_IINF_ANA_PRO_NUM_CON_LO), 0);
  EXPECT_EQ(iinf(KVR_IINF_ANA_PRO_NUM_VAR), 32);
  EXPECT_EQ(iinf(KVR_IINF_ANA_PRO_NUM_VAR_LO), 32);
  EXPECT_EQ(iinf(KVR_IINF_ANA_PRO_NUM_VAR_CONT), 32);
  EXPECT_EQ(liinf(KVR_LIINF_ANA_PRO_SCALARIZED_CONSTRAINT_MATRIX_NUM_NZ), 83);
}

TEST_F(Analyzer, EmptyTaskAndIntegerKinds) {
  EXPECT_EQ(KVR_analyzeproblem(task, KVR_STREAM_MSG), KVR_RES_OK);
  double density = 0;
  ASSERT_EQ(KVR_getdouinf(task, KVR_DINF_ANA_PRO_SCALARIZED_CONSTRAINT_MATRIX_DENSITY, &density),
            KVR_RES_OK);
  // With no rows and no columns the density would be 0 / 0; the item is defined as 100 percent
  // here.
  EXPECT_EQ(density, 100.0);
  EXPECT_EQ(liinf(KVR_LIINF_ANA_PRO_SCALARIZED_CONSTRAINT_MATRIX_NUM_ROWS), 0);
  EXPECT_EQ(msg.find("*** Constraint matrix\n"), std::string::npos);

  // Binary only with bounds exactly [0, 1] under RA.
  const struct {
    int32_t bk;
    double bl, bu;
    bool binary;
  } cases[] = {{KVR_BK_RA, 0, 1, true},
               {KVR_BK_RA, 0, 2, false},
               {KVR_BK_FX, 1, 1, false},
               {KVR_BK_LO, 0, 1e30, false}};
  ASSERT_EQ(KVR_appendvars(task, 4), KVR_RES_OK);
  for (int32_t j = 0; j < 4; ++j) {
    ASSERT_EQ(KVR_putvartype(task, j, KVR_VAR_TYPE_INT), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarbound(task, j, cases[j].bk, cases[j].bl, cases[j].bu), KVR_RES_OK);
  }
  EXPECT_EQ(KVR_analyzeproblem(task, KVR_STREAM_MSG), KVR_RES_OK);
  EXPECT_EQ(iinf(KVR_IINF_ANA_PRO_NUM_VAR_BIN), 1);
  // The range [0, 2], the variable fixed at 1 and the one with only a lower bound of 0 all count
  // as general integers, although a fixed 1 is itself a binary value.
  EXPECT_EQ(iinf(KVR_IINF_ANA_PRO_NUM_VAR_INT), 3);
  EXPECT_EQ(iinf(KVR_IINF_ANA_PRO_NUM_VAR_CONT), 0);
}

TEST_F(Analyzer, MatrixVariableColumnsCountTheirOwnEntries) {
  ASSERT_EQ(KVR_appendcons(task, 2), KVR_RES_OK);
  const int32_t dims[] = {2, 3};
  ASSERT_EQ(KVR_appendbarvars(task, 2, dims), KVR_RES_OK);
  // Used as row and column indices these give the diagonal entries (0, 0) and (1, 1), so both
  // matrices have two nonzeros whatever their order.
  const int32_t k[] = {0, 1}, l[] = {0, 1};
  const double v[] = {1.0, 1.0};
  int64_t m2 = 0, m3 = 0;
  ASSERT_EQ(KVR_appendsparsesymmat(task, 2, 2, k, l, v, &m2), KVR_RES_OK);
  ASSERT_EQ(KVR_appendsparsesymmat(task, 3, 2, k, l, v, &m3), KVR_RES_OK);
  const double w[] = {1.0};
  // The first matrix variable appears in row 0 only, the second in rows 0 and 1. That is 3 of the
  // 2 x 2 possible positions, hence the density of 75 percent below.
  ASSERT_EQ(KVR_putbaraij(task, 0, 0, 1, &m2, w), KVR_RES_OK);
  ASSERT_EQ(KVR_putbaraij(task, 0, 1, 1, &m3, w), KVR_RES_OK);
  ASSERT_EQ(KVR_putbaraij(task, 1, 1, 1, &m3, w), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_LOG_ANA_PRO, 3), KVR_RES_OK);
  EXPECT_EQ(KVR_analyzeproblem(task, KVR_STREAM_MSG), KVR_RES_OK);
  // One entry for the first, two for the second.
  EXPECT_NE(msg.find("Entries       Density(%)  \n"
                     "                      2             2             3             7.50e+01"),
            std::string::npos)
      << msg;
  // One matrix variable has 1 entry and the other has 2, so each line holds half of the two
  // columns. Nonzeros inside the symmetric matrices do not count here.
  EXPECT_NE(msg.find("                  1:  1             50.00       \n"
                     "                  2:  1             50.00       \n"),
            std::string::npos)
      << msg;
  // The scalarized count takes lower triangles instead: 2 * 3 / 2 + 3 * 4 / 2 = 3 + 6 = 9.
  EXPECT_EQ(liinf(KVR_LIINF_ANA_PRO_SCALARIZED_CONSTRAINT_MATRIX_NUM_COLUMNS), 9);
}

TEST_F(Analyzer, HistogramLabels) {
  // Power of two: 0, 1 and 2 by number, then [3,4] up to 2^15 and
  // the exponent form beyond.
  int64_t b2[KOVRAANA_POW2] = {};
  // 4 and 2^40 test that the upper end belongs to its bucket; 20000 lies between 2^14 = 16384 and
  // 2^15 = 32768.
  for (int64_t v : {int64_t{0}, int64_t{3}, int64_t{4}, int64_t{20000}, int64_t{1} << 40})
    ++b2[kovraana_pow2bucket(v)];
  // The 5 is the total behind the shares, so one value is 20 percent. Buckets without values, here
  // those of 1 and 2, get no line.
  kovraana_printpow2table(task, KVR_STREAM_MSG, "#Nzs", "#Cols", 5, b2);
  EXPECT_EQ(msg,
            "\n"
            "               #Nzs   #Cols         Rel.(%)     \n"
            "                  0:  1             20.00       \n"
            "              [3,4]:  2             40.00       \n"
            "      [2^14+1,2^15]:  1             20.00       \n"
            "      [2^39+1,2^40]:  1             20.00       \n"
            "                All:  5           \n");

  // Power of ten: [10^(k-1), 10^k[ for k = the decimal count of the value;
  // shares of 0.01% and below in exponent form.
  msg.clear();
  int64_t b10[KOVRAANA_POW10] = {}, count = 0;
  double lo = 0, hi = 0;
  for (double x : {5.0, 10.0, 1.0, -0.5}) kovraana_addvalue(task, &count, &lo, &hi, b10, x);
  // Fills the count up to 10000, so that a single value is exactly 0.01 percent, the edge of the
  // exponent form, while two values give 0.02 in plain form.
  for (int32_t k = 0; k < 9996; ++k) kovraana_addvalue(task, &count, &lo, &hi, b10, 2e5);
  kovraana_printpow10table(task, KVR_STREAM_MSG, "Frequency", b10);
  EXPECT_EQ(count, 10000);
  // Values count by magnitude, so -0.5 is the smallest. The starting 0 in lo must not survive as a
  // minimum.
  EXPECT_EQ(lo, 0.5);
  EXPECT_EQ(hi, 2e5);
  EXPECT_EQ(msg,
            "                      Frequency\n"
            "           Interval   #            Rel.(%)     \n"
            "       [10^-1,10^0[:  2            0.02        \n"
            "        [10^0,10^1[:  1            1.00e-02    \n"
            "        [10^1,10^2[:  1            1.00e-02    \n"
            "        [10^5,10^6[:  9996         99.96       \n"
            "                All:  10000       \n");
}

}  // namespace kovraana_test

namespace kovraana_test {

using AnalyzerDeathTest = Analyzer;

// The alias gives the same fixture a suite name ending in DeathTest, which googletest runs ahead
// of the other suites.
TEST_F(AnalyzerDeathTest, NanIsNoMagnitude) {
  int64_t buckets[KOVRAANA_POW10] = {}, count = 0;
  double lo = 0, hi = 0;
  // The fatal block goes to standard output, which a death test does not see.
  EXPECT_DEATH(kovraana_addvalue(task, &count, &lo, &hi, buckets, std::nan("")), "");
}

}  // namespace kovraana_test
