// The MPS reader: the fixtures of the three dialects and their compressed
// copies, the meaning of each section, and malformed files.
#include "api/kovramps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "mpstest.h"

namespace kovramps_test {

using mpstest::Bounds;
using mpstest::Cone;
using mpstest::Problem;
using mpstest::Task;

constexpr double inf = 1e30;

// The problem of tests/data/mps/fixture_*.mps.
Problem fixtureproblem() {
  Problem p;
  p.sense = KVR_OBJECTIVE_SENSE_MAXIMIZE;
  p.cfix = 3.5;
  // X1 X8 X2 X3 X4 X5 X6 X7 X9 X10
  p.c = {1, -2, 2, -1, 1.5, 0, 0, 0, 0, 0};
  // LIM1 LIM2 MYEQN R4 RNG
  p.cons = {{KVR_BK_UP, -inf, 4}, {KVR_BK_RA, 1, 3.5}, {KVR_BK_RA, 5, 7},
            {KVR_BK_FX, 2, 2},    {KVR_BK_RA, 5, 8}};
  p.vars = {{KVR_BK_RA, 0, 4},  {KVR_BK_RA, 0, 1},     {KVR_BK_UP, -inf, 1}, {KVR_BK_LO, -1, inf},
            {KVR_BK_FX, 2, 2},  {KVR_BK_RA, 0, -5},    {KVR_BK_FR, -inf, inf},
            {KVR_BK_RA, 0, 1},  {KVR_BK_RA, 2, 7},     {KVR_BK_LO, -2, inf}};
  p.types = {1, 1, 0, 0, 0, 0, 0, 1, 1, 0};
  p.a = {{0, 0, 1},   {0, 1, 0.25}, {0, 2, 1},  {0, 6, 1e-3}, {1, 0, 1},  {1, 4, 0.75},
         {2, 2, -1},  {2, 3, 1},    {3, 3, 2.5}, {3, 7, -1},  {4, 4, 1},  {4, 5, 2},
         {4, 8, 0.5}};
  p.qobj = {{0, 0, 2}, {2, 0, 1}};
  p.qcon = {{{0, 0, 1}, {3, 2, 0.5}}, {{2, 2, 4}, {3, 2, 2}}, {}, {}, {}};
  p.cones = {{KVR_CT_QUAD, 0, {6, 2, 3}}, {KVR_CT_PPOW, 0.3, {4, 5, 9}}};
  return p;
}

TEST(MpsReader, FixturesOfEveryDialectAndCompression) {
  const struct {
    const char *file;
    int32_t dialect;
    const char *row4, *var10;
  } cases[] = {
      {"fixture_strict.mps", KVR_MPS_FORMAT_STRICT, "R 4", "X10"},
      {"fixture_relaxed.mps", KVR_MPS_FORMAT_RELAXED, "R 4", "X10"},
      {"fixture_free.mps", KVR_MPS_FORMAT_FREE, "ROW_NUMBER_4", "A_LONG_VARIABLE_NAME"},
  };
  const Problem expected = fixtureproblem();
  for (const auto &c : cases)
    for (const char *suffix : {"", ".gz", ".zst"}) {
      Task t;
      KVR_putintparam(t.task, KVR_IPAR_READ_MPS_FORMAT, c.dialect);
      const std::string path = mpstest::fixturepath(std::string("mps/") + c.file + suffix);
      ASSERT_EQ(KVR_readdata(t.task, path.c_str()), KVR_RES_OK) << path << t.lastreport() << t.log;
      const Problem p = mpstest::snapshot(t.task);
      EXPECT_TRUE(p == expected) << path;
      EXPECT_EQ(p.connames, (std::vector<std::string>{"LIM1", "LIM2", "MYEQN", c.row4, "RNG"}));
      EXPECT_EQ(p.varnames.back(), c.var10);
      EXPECT_EQ(p.conenames, (std::vector<std::string>{"K1", "K2"}));
      EXPECT_EQ(p.objname, "COST");
      EXPECT_EQ(p.taskname, "FIXTURE");
      int32_t numintvar = 0;
      KVR_getintinf(t.task, KVR_IINF_RD_NUMINTVAR, &numintvar);
      EXPECT_EQ(numintvar, 4);
      int64_t numdjc = 0;
      KVR_getnumdjc(t.task, &numdjc);
      EXPECT_EQ(numdjc, 1);  // the indicator, whose row IND has left
    }
}

}  // namespace kovramps_test

namespace kovramps_test {

// A small free-form file: rows COST (N), LIM (L), EQ (E); columns X, Y.
const std::string kHead = "NAME T\nROWS\n N COST\n L LIM\n E EQ\nCOLUMNS\n X COST 1 LIM 1\n Y EQ 2\n";

// Field faults are reported with the tokenizer's status less 5: field 2 as
// number 1 (also an unknown section keyword), field 4 as 3, field 5 as 4.
TEST(MpsReader, MalformedFilesGetTheirCodesAndTheLocation) {
  const struct {
    std::string text;
    int32_t dialect;
    KVRrescode_enum code;
    const char *message;  // part of the report, or ""
  } cases[] = {
      {kHead, KVR_MPS_FORMAT_FREE, KVR_RES_ERR_END_OF_FILE, "End of file reached."},
      {"NAME\nFOO\nENDATA\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_INV_FIELD,
       "Field number 1 is invalid."},
      {"ROWS\n N C\nROWS\nENDATA\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_INV_SEC_ORDER,
       "Section 'ROWS' was not expected."},
      {"NAME\nQSECTION R\nENDATA\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_INV_SEC_ORDER,
       "QSECTION"},
      {"OBJSENSE MAX\nROWS\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_FILE, ""},
      {"OBJSENSE\n    UP\nENDATA\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_INVALID_OBJSENSE,
       "'UP' is an invalid objective sense."},
      {"ROWS\n X R\nENDATA\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_INVALID_CON_KEY,
       "'X' is an invalid constraint key for constraint 'R'."},
      {"ROWS\n N C\n L R\n G R\nENDATA\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_MUL_CON_NAME, "'R'"},
      {"ROWS\n L R\nENDATA\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_NO_OBJECTIVE, ""},
      {kHead + " Y NONE 1\nENDATA\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_UNDEF_CON_NAME,
       "'NONE' is an undefined constraint name."},
      {kHead + " X EQ 1\nENDATA\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_SPLITTED_VAR, "'X'"},
      {kHead + " M 'MARKER' 'INTORG'\n M 'MARKER' 'INTORG'\nENDATA\n", KVR_MPS_FORMAT_FREE,
       KVR_RES_ERR_MPS_INV_MARKER, ""},
      {kHead + "BOUNDS\n XX B X 1\nENDATA\n", KVR_MPS_FORMAT_FREE,
       KVR_RES_ERR_MPS_INVALID_BOUND_KEY, "'XX' is an invalid bound key."},
      {kHead + "BOUNDS\n UP B Z 1\nENDATA\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_UNDEF_VAR_NAME,
       "'Z' is an undefined variable name."},
      {kHead + "QMATRIX\n X Y 1\nENDATA\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_NON_SYMMETRIC_Q,
       "A Q matrix is not symmetric at row 'X' and column 'Y'."},
      {kHead + "QMATRIX\n X X 1\n X X 2\nENDATA\n", KVR_MPS_FORMAT_FREE,
       KVR_RES_ERR_MPS_DUPLICATE_Q_ELEMENT, "An element at row 'X' and column 'X'"},
      {kHead + "QSECTION LIM\n X X 1\nQSECTION LIM\n X X 1\nENDATA\n", KVR_MPS_FORMAT_FREE,
       KVR_RES_ERR_MPS_MUL_QSEC, "'LIM'"},
      {kHead + "QUADOBJ\n X X 1\nQMATRIX\n X X 1\nENDATA\n", KVR_MPS_FORMAT_FREE,
       KVR_RES_ERR_MPS_MUL_QSEC, "'COST'"},
      {"ROWS\n N  C\n L  R\nCOLUMNS\n    X         R                  1\nQSECTION      R\n"
       " UP X         X                  1\nENDATA\n",
       KVR_MPS_FORMAT_STRICT, KVR_RES_ERR_MPS_INVALID_BOUND_KEY, "'UP' is an invalid bound key."},
      {kHead + "CSECTION K 0 QUAD\n X\nCSECTION K 0 QUAD\n Y\nENDATA\n", KVR_MPS_FORMAT_FREE,
       KVR_RES_ERR_MPS_MUL_CSEC, "'K'"},
      {kHead + "CSECTION K 0 CUBE\n X\nENDATA\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_CONE_TYPE,
       "'CUBE' is an invalid cone type in a CSECTION."},
      {kHead + "CSECTION K 0 QUAD\n X\n Y\n X\nENDATA\n", KVR_MPS_FORMAT_FREE,
       KVR_RES_ERR_MPS_CONE_REPEAT, "'X'"},
      {"OBJNAME\n    NONE\nROWS\n N C\nENDATA\n", KVR_MPS_FORMAT_FREE,
       KVR_RES_ERR_MPS_INVALID_OBJ_NAME, "'NONE'"},
      {kHead + "RHS\n R\nENDATA\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_NULL_CON_NAME, ""},
      {kHead + "RHS\n R LIM 1 \"\" 0\nRHS\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_UNDEF_CON_NAME,
       ""},
      {"NAME\nROWS\n N  C\n L  R\nCOLUMNS\n    X         R                 1.0000001\nENDATA\n",
       KVR_MPS_FORMAT_STRICT, KVR_RES_ERR_MPS_INV_FIELD, "Field number 3 is invalid."},
      {"NAME\nROWS\n N  C\n L  R\nCOLUMNS\n    X\tY     R                 1\nENDATA\n",
       KVR_MPS_FORMAT_STRICT, KVR_RES_ERR_MPS_TAB_IN_FIELD2, "A tab char occurred in field 2."},
      {"NAME\nROWS\n N  C\n L  R\nCOLUMNS\n    X         R\nENDATA\n", KVR_MPS_FORMAT_STRICT,
       KVR_RES_ERR_MPS_INV_FIELD, "Field number 3 is invalid."},
      {"NAME\nROWS\n N  C\n L  R\nCOLUMNS\n \nENDATA\n", KVR_MPS_FORMAT_STRICT,
       KVR_RES_ERR_MPS_INV_FIELD, "Field number 1 is invalid."},
      {"NAME\nROWS\n N  C\n L  R\nCOLUMNS\n    X         R              1   Z\nENDATA\n",
       KVR_MPS_FORMAT_RELAXED, KVR_RES_ERR_MPS_INV_FIELD, "Field number 4 is invalid."},
      {"ROWS\n N  C\n L  R\nCOLUMNS\n    X         R                  1"
       "                    5\nENDATA\n",
       KVR_MPS_FORMAT_STRICT, KVR_RES_ERR_MPS_UNDEF_CON_NAME, "'' is an undefined constraint name."},
      {kHead + "QSECTION\n X X 1\nENDATA\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_UNDEF_CON_NAME,
       "''"},
      {kHead + "INDICATORS\n IF LIM X 1\nENDATA\n", KVR_MPS_FORMAT_FREE,
       KVR_RES_ERR_MPS_INVALID_INDICATOR_VARIABLE, "Variable 'X' (index=0) is an invalid indicator."},
      {kHead + "BOUNDS\n BV B X\nINDICATORS\n IF LIM X 2\nENDATA\n", KVR_MPS_FORMAT_FREE,
       KVR_RES_ERR_MPS_INVALID_INDICATOR_VALUE, "is an invalid indicator value."},
      {kHead + "BOUNDS\n BV B X\nINDICATORS\n IF COST X 1\nENDATA\n", KVR_MPS_FORMAT_FREE,
       KVR_RES_ERR_MPS_INVALID_INDICATOR_CONSTRAINT, ""},
      {kHead + "RANGES\n S LIM 1\nBOUNDS\n BV B X\nINDICATORS\n IF LIM X 1\nENDATA\n",
       KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_INVALID_INDICATOR_CONSTRAINT,
       "Constraint '0' is an invalid indicator constraint."},
      {kHead + "BOUNDS\n BV B X\nQSECTION LIM\n X X 1\nINDICATORS\n IF LIM X 1\nENDATA\n",
       KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_INVALID_INDICATOR_QUADRATIC_CONSTRAINT,
       "Constraint '0' is quadratic which is invalid for an indicator constraint."},
      {kHead + "BOUNDS\n BV B X\nINDICATORS\n THEN LIM X 1\nENDATA\n", KVR_MPS_FORMAT_FREE,
       KVR_RES_ERR_MPS_INVALID_KEY, "'THEN'"},
      // A zero byte in a name would cut it (and the line) short.
      {kHead + std::string(" Z\0W LIM 1\nENDATA\n", 18), KVR_MPS_FORMAT_FREE,
       KVR_RES_ERR_MPS_FILE, ""},
      {"NAME\nROWS\n N  C\n L  R\nCOLUMNS\n    X         R    " + std::string("\0", 1) +
           "             1\nENDATA\n",
       KVR_MPS_FORMAT_STRICT, KVR_RES_ERR_MPS_FILE, ""},
      // A NaN range is no number.
      {kHead + "RANGES\n S LIM nan\nENDATA\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_INV_FIELD,
       "Field number 3 is invalid."},
      {kHead + "RANGES\n S LIM 1 EQ NaN\nENDATA\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_MPS_INV_FIELD,
       "Field number 5 is invalid."},
      // The report names the cone.
      {kHead + "CSECTION KR 0 RQUAD\n X\nENDATA\n", KVR_MPS_FORMAT_FREE, KVR_RES_ERR_CONE_SIZE,
       "The cone 'KR' (0) has an incorrect number of members for a cone of type KVR_CT_RQUAD."},
  };
  for (const auto &c : cases) {
    Task t;
    EXPECT_EQ(t.read(c.text, c.dialect), c.code) << c.text;
    EXPECT_NE(t.lastreport().find(c.message), std::string::npos) << c.text << t.lastreport();
    if (c.code != KVR_RES_ERR_MPS_NON_SYMMETRIC_Q && c.code != KVR_RES_ERR_MPS_DUPLICATE_Q_ELEMENT &&
        c.code != KVR_RES_ERR_MPS_NO_OBJECTIVE && c.code != KVR_RES_ERR_MPS_INVALID_OBJ_NAME) {
      EXPECT_NE(t.log.find("The error occurred at (#line,pos): "), std::string::npos) << c.text;
    }
  }
}

// A free MIPLIB file whose INDICATORS name the last two rows of ROWS (names
// padded with blanks there): two disjunctive constraints, "the binary takes
// the other value, or the row holds", and the two rows leave.
TEST(MpsReader, IndicatorsOfARealFile) {
  Task t;
  KVR_putintparam(t.task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_FREE);
  ASSERT_EQ(KVR_readdata(t.task, KOVRA_TEST_DATA "/miplib/supportcase21i.mps.gz"), KVR_RES_OK)
      << t.lastreport();
  int32_t numcon = 0, numvar = 0;
  int64_t numdjc = 0;
  KVR_getnumcon(t.task, &numcon);
  KVR_getnumvar(t.task, &numvar);
  KVR_getnumdjc(t.task, &numdjc);
  EXPECT_EQ(numcon, 7534);
  EXPECT_EQ(numvar, 24);
  ASSERT_EQ(numdjc, 2);
  for (int64_t k = 0; k < 2; ++k) {
    int64_t terms = 0, afes[2] = {-1, -1}, doms[2] = {-1, -1};
    double b[2] = {0, 0};
    ASSERT_EQ(KVR_getdjcnumterm(t.task, k, &terms), KVR_RES_OK);
    ASSERT_EQ(terms, 2);
    ASSERT_EQ(KVR_getdjcafeidxlist(t.task, k, afes), KVR_RES_OK);
    ASSERT_EQ(KVR_getdjcdomainidxlist(t.task, k, doms), KVR_RES_OK);
    ASSERT_EQ(KVR_getdjcb(t.task, k, b), KVR_RES_OK);
    // IF gen0 B15(0) 0: B15(0) = 1 or gen0; IF gen1 B15(0) 1: B15(0) = 0 or gen1.
    int32_t nz = 0, var[1] = {-1};
    double val[1] = {0};
    ASSERT_EQ(KVR_getafefrownumnz(t.task, afes[0], &nz), KVR_RES_OK);
    ASSERT_EQ(nz, 1);
    ASSERT_EQ(KVR_getafefrow(t.task, afes[0], &nz, var, val), KVR_RES_OK);
    EXPECT_EQ(var[0], 15);
    EXPECT_EQ(b[0], k == 0 ? 1.0 : 0.0);
    int32_t type = -1;
    ASSERT_EQ(KVR_getdomaintype(t.task, doms[0], &type), KVR_RES_OK);
    EXPECT_EQ(type, KVR_DOMAIN_RZERO);
    ASSERT_EQ(KVR_getdomaintype(t.task, doms[1], &type), KVR_RES_OK);
    EXPECT_EQ(type, k == 0 ? KVR_DOMAIN_RPLUS : KVR_DOMAIN_RZERO);
  }
}

// Rows go into the task in bulk at the end of ROWS, and also when a row line
// fails: the task keeps the rows read before it, with their keys and names.
TEST(MpsReader, RowsReadBeforeAFailureStayInTheTask) {
  Task t;
  EXPECT_EQ(t.read("ROWS\n N COST\n L LIM\n G LOW\n X BAD\nENDATA\n"),
            KVR_RES_ERR_MPS_INVALID_CON_KEY);
  const Problem p = mpstest::snapshot(t.task);
  EXPECT_EQ(p.connames, (std::vector<std::string>{"LIM", "LOW"}));
  EXPECT_TRUE((p.cons == std::vector<Bounds>{{KVR_BK_UP, -inf, 0}, {KVR_BK_LO, 0, inf}}));
}

// Columns are put into the task in bulk; a column whose values the setters
// report on goes through them, between the columns read before and after it.
TEST(MpsReader, ColumnValuesKeepTheSettersReportsAndTheColumnOrder) {
  const std::string head = "ROWS\n N COST\n L LIM\nCOLUMNS\n A COST 1 LIM 2\n";
  const std::string tail = " C COST 3 LIM 4\nENDATA\n";
  const struct {
    const char *column;
    KVRrescode_enum code;  // of the read, or the warning reported on success
    const char *message;
  } cases[] = {
      {" B LIM 1e21\n", KVR_RES_ERR_HUGE_AIJ, "'LIM'"},
      {" B LIM 1e400\n", KVR_RES_ERR_INVALID_AIJ, "'B'"},
      {" B LIM 2e10\n", KVR_RES_WRN_LARGE_AIJ, "'LIM'"},
      {" B COST 1e17\n", KVR_RES_ERR_HUGE_C, "'B'"},
      {" B COST 1e9 LIM 5\n", KVR_RES_WRN_LARGE_CJ, "'B'"},
      {" B LIM 1\n B LIM -1\n", KVR_RES_WRN_ZEROS_IN_SPARSE_COL, "'B'"},
  };
  for (const auto &c : cases) {
    Task t;
    const std::string text = head + c.column + tail;
    const KVRrescode_enum rc = t.read(text);
    EXPECT_TRUE(t.reported(c.code)) << text << t.lastreport();
    if (c.code >= 1000) {  // an error
      EXPECT_EQ(rc, c.code) << text;
      EXPECT_NE(t.lastreport().find(c.message), std::string::npos) << text << t.lastreport();
      continue;
    }
    ASSERT_EQ(rc, KVR_RES_OK) << text << t.lastreport();
    const Problem p = mpstest::snapshot(t.task);
    ASSERT_EQ(p.c.size(), 3u) << text;
    EXPECT_EQ(p.c[0], 1);
    EXPECT_EQ(p.c[2], 3);
    char name[8];
    for (int32_t j = 0; j < 3; ++j) {
      ASSERT_EQ(KVR_getvarname(t.task, j, sizeof name, name), KVR_RES_OK);
      EXPECT_EQ(name, std::string(1, static_cast<char>('A' + j))) << text;
    }
    double a = 0;
    ASSERT_EQ(KVR_getaij(t.task, 0, 2, &a), KVR_RES_OK);
    EXPECT_EQ(a, 4) << text;
    int32_t asgn = 0, j = -1;
    ASSERT_EQ(KVR_getvarnameindex(t.task, "C", &asgn, &j), KVR_RES_OK);
    EXPECT_EQ(asgn, 1);
    EXPECT_EQ(j, 2);
  }
}

// A COLUMNS section larger than the reader's blocks of held-back entries,
// with a column the setters report on in the middle: every entry arrives, in
// both fixed and free form; an error late in the section leaves no block behind.
TEST(MpsReader, LargeColumnsSectionsArriveWhole) {
  constexpr int32_t rows = 200, cols = 700, perc = 100;
  std::string text = "NAME\nROWS\n N  COST\n";
  for (int32_t i = 0; i < rows; ++i) text += " L  R" + std::to_string(i) + "\n";
  text += "COLUMNS\n";
  mpstest::Triplets want;
  std::vector<double> c(cols);
  char line[80];
  for (int32_t j = 0; j < cols; ++j) {
    const std::string col = "C" + std::to_string(j);
    c[j] = j % 5 - 2.0;
    std::snprintf(line, sizeof line, "    %-8s  %-8s  %g\n", col.c_str(), "COST", c[j]);
    text += line;
    for (int32_t k = 0; k < perc; ++k) {
      const int32_t i = (7 * j + 13 * k) % rows;
      const double v = j == cols / 2 && k == 3 ? 2e10 : 1 + j + k / 8.0;
      std::snprintf(line, sizeof line, "    %-8s  %-8s  %.10g\n", col.c_str(),
                    ("R" + std::to_string(i)).c_str(), v);
      text += line;
      want.emplace_back(i, j, v);
    }
  }
  std::sort(want.begin(), want.end());
  for (int32_t dialect : {KVR_MPS_FORMAT_STRICT, KVR_MPS_FORMAT_FREE}) {
    Task t;
    ASSERT_EQ(t.read(text + "ENDATA\n", dialect), KVR_RES_OK) << t.lastreport();
    EXPECT_TRUE(t.reported(KVR_RES_WRN_LARGE_AIJ));
    const Problem p = mpstest::snapshot(t.task);
    EXPECT_EQ(p.c, c);
    EXPECT_TRUE(p.a == want) << dialect;
    EXPECT_EQ(mpstest::name(t.task, 1, cols - 1), "C" + std::to_string(cols - 1));
    // From a plain file, which fills the line buffer straight: the same.
    const std::string path =
        testing::TempDir() + "kovramps_large_" + std::to_string(getpid()) + ".mps";
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
      std::fputs((text + "ENDATA\n").c_str(), f);
      std::fclose(f);
    }
    Task fromfile;
    KVR_putintparam(fromfile.task, KVR_IPAR_READ_MPS_FORMAT, dialect);
    ASSERT_EQ(KVR_readdata(fromfile.task, path.c_str()), KVR_RES_OK) << fromfile.lastreport();
    std::remove(path.c_str());
    EXPECT_TRUE(mpstest::snapshot(fromfile.task) == p);
    EXPECT_EQ(t.read(text + "    LAST      NOPE      1\nENDATA\n", dialect),
              KVR_RES_ERR_MPS_UNDEF_CON_NAME);
  }
}

// Row names that agree in their first 8 bytes, a name that begins another,
// rows named in a staircase and at the same places as in the previous
// column, a row named twice in one column and a free row: each entry lands
// on the row it names.
TEST(MpsReader, ColumnEntriesFindTheirRowsAmongLookalikes) {
  const std::string text =
      "NAME\nROWS\n N COST\n L ROWLONGNAME1\n L ROWLONGNAME\n L ROWLONGN\n L A\n L AB\n"
      " N FREE2\n"
      "COLUMNS\n"
      " X1 ROWLONGNAME1 1 ROWLONGNAME 2\n X1 ROWLONGN 3 A 4\n"
      " X2 ROWLONGNAME 5 ROWLONGN 6\n X2 A 7 AB 8\n"
      " X3 ROWLONGN 9 AB 10\n X3 AB 1 FREE2 3\n X3 A 12\n"
      " X4 A 1 AB 2\n"
      " X5 AB 1 A 2\n X5 COST 3\n"
      "ENDATA\n";
  const mpstest::Triplets want = {{0, 0, 1}, {1, 0, 2},  {1, 1, 5}, {2, 0, 3}, {2, 1, 6},
                                  {2, 2, 9}, {3, 0, 4},  {3, 1, 7}, {3, 2, 12}, {3, 3, 1},
                                  {3, 4, 2}, {4, 1, 8},  {4, 2, 11}, {4, 3, 2}, {4, 4, 1}};
  Task t;
  ASSERT_EQ(t.read(text, KVR_MPS_FORMAT_FREE), KVR_RES_OK) << t.lastreport();
  const Problem p = mpstest::snapshot(t.task);
  EXPECT_TRUE(p.a == want);
  EXPECT_EQ(p.c, (std::vector<double>{0, 0, 0, 0, 3}));
  // A name one character longer than a row's is no row.
  for (const char *line : {" X6 ROWLONGNAME12 1\n", " X6 A 1 ABX 1\n", " X6 AB 1 ROWLONG 1\n"}) {
    const std::string bad = text.substr(0, text.find("ENDATA")) + line + "ENDATA\n";
    EXPECT_EQ(t.read(bad, KVR_MPS_FORMAT_FREE), KVR_RES_ERR_MPS_UNDEF_CON_NAME) << line;
  }
}

// Where a report placed the error: "line,column", or "".
std::string location(const std::string &log) {
  const std::string at = "(#line,pos): ";
  const size_t k = log.find(at);
  return k == std::string::npos ? "" : log.substr(k + at.size(), log.find('\n', k) - k - at.size());
}

// Lines the reader cuts out of the file's buffer itself (a whole text at once)
// and lines fetched one by one as a few bytes at a time come in give the same
// problem, or the same report at the same place: line ends of both kinds, a
// zero byte in a line (refused), tabs, comments, lines wider than the width,
// a last line without a line feed.
TEST(MpsReader, LinesCutInTheBufferMatchLinesFetchedPieceByPiece) {
  // A data line in fixed columns.
  auto line = [](const char *f1, const char *f2, const char *f3, const char *f4,
                 const char *f5 = "", const char *f6 = "") {
    char text[80];
    std::snprintf(text, sizeof text, " %-2s %-8s  %-8s  %12s   %-8s  %12s", f1, f2, f3, f4, f5, f6);
    std::string l = text;
    return l.substr(0, l.find_last_not_of(' ') + 1) + "\n";
  };
  const std::string base = "NAME          T\nROWS\n N  COST\n L  LIM\n* a comment\n\n E  EQ\n"
                           "COLUMNS\n" + line("", "X", "COST", "1", "LIM", "1") +
                           line("", "Y", "EQ", "-2.5") + "RHS\n" +
                           line("", "RHS", "LIM", "4", "EQ", "1") + "BOUNDS\n" +
                           line("UP", "BND", "X", "3") + "ENDATA";
  auto replace = [](std::string text, const std::string &from, const std::string &to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  std::string crlf;
  for (char c : base) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const struct {
    std::string text;
    int32_t width;
  } cases[] = {
      {base + "\n", 80},
      {base, 80},
      {crlf, 80},
      {replace(base, "-2.5\n", std::string("-2.5\0 junk\n", 11)), 80},
      {replace(base, "    Y  ", "    Y\t "), 80},
      {replace(base, " UP BND", "\t UP BND"), 80},
      {base, 40},
      {replace(base, "* a comment", "*" + std::string(300, '-')), 80},
  };
  for (const auto &c : cases) {
    for (int32_t dialect : {KVR_MPS_FORMAT_STRICT, KVR_MPS_FORMAT_FREE}) {
      SCOPED_TRACE(c.text.substr(0, 120) + " width " + std::to_string(c.width) + " dialect " +
                   std::to_string(dialect));
      Task whole, pieces;
      KVR_putintparam(whole.task, KVR_IPAR_READ_MPS_WIDTH, c.width);
      KVR_putintparam(pieces.task, KVR_IPAR_READ_MPS_WIDTH, c.width);
      const KVRrescode_enum rc = whole.read(c.text, dialect);
      EXPECT_EQ(pieces.read(c.text, dialect, 3), rc);
      EXPECT_EQ(location(pieces.log), location(whole.log));
      ASSERT_EQ(pieces.reports.size(), whole.reports.size());
      for (size_t k = 0; k < whole.reports.size(); ++k)
        EXPECT_EQ(pieces.reports[k].text, whole.reports[k].text);
      EXPECT_TRUE(mpstest::snapshot(pieces.task) == mpstest::snapshot(whole.task));
    }
  }
  // The cases mean what they say: the plain file reads, its zero-byte copy is
  // refused, the tab in a fixed-form name is reported where it is.
  Task t;
  ASSERT_EQ(t.read(base, KVR_MPS_FORMAT_STRICT), KVR_RES_OK) << t.lastreport();
  const Problem p = mpstest::snapshot(t.task);
  EXPECT_EQ(p.c, (std::vector<double>{1, 0}));
  EXPECT_EQ(p.cons[0].bu, 4);
  EXPECT_EQ(p.vars[0].bu, 3);
  Task zero;
  EXPECT_EQ(zero.read(cases[3].text, KVR_MPS_FORMAT_STRICT), KVR_RES_ERR_MPS_FILE);
  Task crlftask;
  ASSERT_EQ(crlftask.read(crlf, KVR_MPS_FORMAT_FREE), KVR_RES_OK) << crlftask.lastreport();
  EXPECT_TRUE(mpstest::snapshot(crlftask.task) == p);
  Task tab;
  EXPECT_EQ(tab.read(cases[4].text, KVR_MPS_FORMAT_STRICT), KVR_RES_ERR_MPS_TAB_IN_FIELD2);
  EXPECT_EQ(location(tab.log), "10,36");  // where the splitting stopped
}

TEST(MpsReader, DebugModeShowsTheLineAndACaret) {
  Task t;
  KVR_putintparam(t.task, KVR_IPAR_READ_DEBUG, KVR_ON);
  EXPECT_EQ(t.read(kHead + " Y NOPE 1\nENDATA\n"), KVR_RES_ERR_MPS_UNDEF_CON_NAME);
  EXPECT_NE(t.log.find("The error occurred at (#line,pos): 9,"), std::string::npos) << t.log;
  EXPECT_NE(t.log.find(" Y NOPE 1\n"), std::string::npos) << t.log;
  EXPECT_NE(t.log.find("^\n"), std::string::npos);
}

// Reads text and answers its problem.
Problem readproblem(Task &t, const std::string &text, int32_t dialect = KVR_MPS_FORMAT_FREE) {
  EXPECT_EQ(t.read(text, dialect), KVR_RES_OK) << text << t.lastreport();
  return mpstest::snapshot(t.task);
}

TEST(MpsReader, SectionSemantics) {
  {
    // A vector named by the parameter that does not occur: no RHS at all.
    Task t;
    KVR_putstrparam(t.task, KVR_SPAR_READ_MPS_RHS_NAME, "ELSEWHERE  ");
    Problem p = readproblem(t, kHead + "RHS\n R LIM 4 EQ 2\nENDATA\n");
    EXPECT_TRUE(p.cons[0] == (Bounds{KVR_BK_UP, -inf, 0}));
    EXPECT_TRUE(t.reports.empty());
  }
  {
    // A split vector warns once per return and is used; other vectors are skipped.
    Task t;
    Problem p = readproblem(t, kHead + "RHS\n R LIM 4\n S EQ 9\n R EQ 2\nENDATA\n");
    EXPECT_TRUE(p.cons[0] == (Bounds{KVR_BK_UP, -inf, 4}));
    EXPECT_TRUE(p.cons[1] == (Bounds{KVR_BK_FX, 2, 2}));
    EXPECT_TRUE(t.reported(KVR_RES_WRN_MPS_SPLIT_RHS_VECTOR));
  }
  {
    // OBJNAME names an L row: it stays a constraint and also gives c.
    Task t;
    Problem p = readproblem(t, "OBJNAME\n LIM\n" + kHead.substr(7) + "RHS\n R LIM 3 COST 5\nENDATA\n");
    ASSERT_EQ(p.cons.size(), 2u);
    EXPECT_EQ(p.c, (std::vector<double>{1, 0}));
    EXPECT_TRUE(p.cons[0] == (Bounds{KVR_BK_UP, -inf, 3}));
    EXPECT_EQ(p.objname, "LIM");
    EXPECT_EQ(p.cfix, 0);
    char name[64];
    KVR_getstrparam(t.task, KVR_SPAR_READ_MPS_OBJ_NAME, sizeof name, nullptr, name);
    EXPECT_STREQ(name, "LIM");
  }
  {
    // Kept free rows: the objective row and the other N rows stay, and the
    // objective row keeps its quadratic terms besides giving them to the objective.
    Task t;
    KVR_putintparam(t.task, KVR_IPAR_READ_KEEP_FREE_CON, KVR_ON);
    Problem p = readproblem(t, "ROWS\n N COST\n N AUX\n L LIM\nCOLUMNS\n X COST 2 AUX 3\n X LIM 1\n"
                               "RHS\n R COST 1.5\nQUADOBJ\n X X 4\nENDATA\n");
    ASSERT_EQ(p.cons.size(), 3u);
    EXPECT_EQ(p.cons[0].bk, KVR_BK_FR);
    EXPECT_EQ(p.c, (std::vector<double>{2}));
    EXPECT_EQ(p.cfix, -1.5);
    EXPECT_EQ(p.a, (mpstest::Triplets{{0, 0, 2}, {1, 0, 3}, {2, 0, 1}}));
    EXPECT_EQ(p.qobj, (mpstest::Triplets{{0, 0, 4}}));
    EXPECT_EQ(p.qcon[0], (mpstest::Triplets{{0, 0, 4}}));
  }
  {
    // Ranges of E rows: 0 leaves it alone; integers keep [0, inf) without a
    // BOUNDS section; QMATRIX stores its values unchanged; "." reads 0; a
    // free-form entry without a value is not stored.
    Task t;
    Problem p = readproblem(t, "ROWS\n N C\n E A\n E B\nCOLUMNS\n M 'MARKER' 'INTORG'\n X A 1\n"
                               " M 'MARKER' 'INTEND'\n Y A\n Y B .\nRHS\n R A 2 B 3\n"
                               "RANGES\n S A 0 B 1\nQMATRIX\n X Y 1\n Y X 1\nENDATA\n");
    EXPECT_TRUE(p.cons[0] == (Bounds{KVR_BK_FX, 2, 2}));
    EXPECT_TRUE(p.cons[1] == (Bounds{KVR_BK_RA, 3, 4}));
    EXPECT_TRUE(p.vars[0] == (Bounds{KVR_BK_LO, 0, inf}));
    EXPECT_EQ(p.types[0], KVR_VAR_TYPE_INT);
    EXPECT_EQ(p.a, (mpstest::Triplets{{0, 0, 1}}));
    EXPECT_EQ(p.qobj, (mpstest::Triplets{{1, 0, 1}}));
  }
  {
    // Fixed form: a name from column 6 keeps its leading blank.
    Task t;
    Problem p = readproblem(t, "ROWS\n N  C\n L  R\n L   R\nCOLUMNS\n    X         R            1\n"
                               "     X         R           2\nENDATA\n",
                            KVR_MPS_FORMAT_STRICT);
    EXPECT_EQ(p.connames, (std::vector<std::string>{"R", " R"}));
    EXPECT_EQ(p.varnames, (std::vector<std::string>{"X", " X"}));
  }
  {
    // Indicators: each row becomes a disjunctive constraint (column = 1 -
    // value, or the row holds) and leaves with the free rows.
    Task t;
    Problem p = readproblem(t, kHead + "RHS\n R LIM 4 EQ 3\nBOUNDS\n BV B X\n UP B Y 1\n"
                                       " LI B Y 0\nINDICATORS\n IF LIM X 1\n IF EQ Y 0\nENDATA\n");
    ASSERT_EQ(p.cons.size(), 0u);
    int64_t numdjc = 0;
    KVR_getnumdjc(t.task, &numdjc);
    ASSERT_EQ(numdjc, 2);
    const struct {
      int32_t rowdomain;
      double b[2];
      std::vector<int32_t> vars;
      std::vector<double> vals;
    } expected[] = {{KVR_DOMAIN_RMINUS, {0, 4}, {0}, {1}}, {KVR_DOMAIN_RZERO, {1, 3}, {1}, {2}}};
    for (int64_t d = 0; d < 2; ++d) {
      int64_t dom[2], afe[2], terms[2];
      double b[2];
      ASSERT_EQ(KVR_getdjcdomainidxlist(t.task, d, dom), KVR_RES_OK);
      ASSERT_EQ(KVR_getdjcafeidxlist(t.task, d, afe), KVR_RES_OK);
      ASSERT_EQ(KVR_getdjcb(t.task, d, b), KVR_RES_OK);
      ASSERT_EQ(KVR_getdjctermsizelist(t.task, d, terms), KVR_RES_OK);
      int32_t type0 = -1, type1 = -1;
      KVR_getdomaintype(t.task, dom[0], &type0);
      KVR_getdomaintype(t.task, dom[1], &type1);
      EXPECT_EQ(type0, KVR_DOMAIN_RZERO);
      EXPECT_EQ(type1, expected[d].rowdomain);
      EXPECT_EQ(b[0], expected[d].b[0]);
      EXPECT_EQ(b[1], expected[d].b[1]);
      EXPECT_EQ(terms[0], 1);
      EXPECT_EQ(terms[1], 1);
      int32_t nz = 0, vars[4];
      double vals[4];
      ASSERT_EQ(KVR_getafefrow(t.task, afe[1], &nz, vars, vals), KVR_RES_OK);
      EXPECT_EQ(std::vector<int32_t>(vars, vars + nz), expected[d].vars);
      EXPECT_EQ(std::vector<double>(vals, vals + nz), expected[d].vals);
      ASSERT_EQ(KVR_getafefrow(t.task, afe[0], &nz, vars, vals), KVR_RES_OK);
      EXPECT_EQ(nz, 1);
      EXPECT_EQ(vars[0], d);
    }
    // Writing them to MPS is refused: the format holds no disjunctive constraints.
    t.write(KVR_MPS_FORMAT_FREE, KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_DISJUNCTIVE_CONSTRAINTS);
  }
  {
    // A large value in field 6 of RHS warns, and is used.
    Task t;
    Problem p = readproblem(t, kHead + "RHS\n R LIM 1 EQ 1e12\nENDATA\n");
    EXPECT_TRUE(t.reported(KVR_RES_WRN_LARGE_BOUND));
    EXPECT_EQ(p.cons[1].bl, 1e12);
  }
}

}  // namespace kovramps_test
