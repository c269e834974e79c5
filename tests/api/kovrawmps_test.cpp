// The MPS writer: netlib problems read to their sizes and written and read
// back bit for bit in every dialect, the layout rules and the name rules.
#include "api/kovrawmps.h"

#include <cmath>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "mpstest.h"

namespace kovrawmps_test {

using mpstest::Problem;
using mpstest::Task;

// Expected sizes of one problem, used in two ways: against a snapshot, where the constraint count
// is rows - 1, and as the sentence glpsol prints, where rows stands unchanged. For afiro that is
// 27 constraints in the task and "28 rows" from glpsol.
struct Netlib {
  const char *name;
  int32_t rows, cols, nonzeros;
};

// netlib's sizes: rows and nonzeros count the objective row.
constexpr Netlib kNetlib[] = {
    {"afiro", 28, 32, 88},        {"sc50b", 51, 48, 119},       {"sc50a", 51, 48, 131},
    {"sc105", 106, 103, 281},     {"kb2", 44, 41, 291},         {"adlittle", 57, 97, 465},
    {"stocfor1", 118, 111, 474},  {"blend", 75, 83, 521},       {"sc205", 206, 203, 552},
    {"scagr7", 130, 140, 553},    {"share2b", 97, 79, 730},     {"recipe", 92, 180, 752},
    {"vtpbase", 199, 203, 914},   {"lotfi", 154, 308, 1086},    {"share1b", 118, 225, 1182},
    {"boeing2", 167, 143, 1339},  {"bore3d", 234, 315, 1525},   {"scorpion", 389, 358, 1708},
    {"capri", 272, 353, 1786},    {"scagr25", 472, 500, 2029},  {"sctap1", 301, 480, 2052},
    {"brandy", 221, 249, 2150},   {"israel", 175, 142, 2358},   {"etamacro", 401, 688, 2489},
    {"agg", 489, 163, 2541},      {"scfxm1", 331, 457, 2612},   {"grow7", 141, 301, 2633},
    {"bandm", 306, 472, 2659},    {"finnis", 498, 614, 2714},   {"e226", 224, 282, 2767},
};

// The snapshot p, taken from the fixture itself, is the reference for every dialect. Each written
// text is read into a new task and compared with p rather than with the dialect before it, so a
// loss in one dialect cannot hide in the next.
TEST(MpsWriter, NetlibReadsToItsSizesAndRoundTripsInEveryDialect) {
  for (const Netlib &n : kNetlib) {
    Task t;
    // The dialect is a parameter of the task and has to be set before KVR_readdata, which takes
    // only a path.
    KVR_putintparam(t.task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_STRICT);
    const std::string path = mpstest::fixturepath(std::string("netlib/") + n.name + ".mps.gz");
    ASSERT_EQ(KVR_readdata(t.task, path.c_str()), KVR_RES_OK) << n.name << t.lastreport();
    const Problem p = mpstest::snapshot(t.task);
    // Objective coefficients sit in p.c, apart from the matrix entries in p.a, so they are counted
    // here and added to p.a.size() to match netlib's total. Zero costs are passed over because
    // they are no nonzeros.
    int64_t cnz = std::count_if(p.c.begin(), p.c.end(), [](double v) { return v != 0; });
    EXPECT_EQ(static_cast<int32_t>(p.cons.size()), n.rows - 1) << n.name;
    EXPECT_EQ(static_cast<int32_t>(p.vars.size()), n.cols) << n.name;
    EXPECT_EQ(static_cast<int64_t>(p.a.size()) + cnz, n.nonzeros) << n.name;
    // The reader's own information item must agree with the constraints that reached the task; it
    // leaves out the objective row too.
    int32_t rdnumcon = 0;
    KVR_getintinf(t.task, KVR_IINF_RD_NUMCON, &rdnumcon);
    EXPECT_EQ(rdnumcon, n.rows - 1);
    // One layout serves the relaxed and free dialects; the strict one fits
    // numbers into twelve columns, which netlib's numbers (read from such
    // columns) keep exactly.
    const std::string fixed = t.write(KVR_MPS_FORMAT_RELAXED);
    // Equal bytes in both dialects are what allows the loop below to reuse this one text for
    // relaxed and free instead of writing it again.
    EXPECT_EQ(t.write(KVR_MPS_FORMAT_FREE), fixed);
    for (int32_t dialect : {KVR_MPS_FORMAT_STRICT, KVR_MPS_FORMAT_RELAXED, KVR_MPS_FORMAT_FREE,
                            KVR_MPS_FORMAT_CPLEX}) {
      // Only the strict and CPLEX texts are written anew. The shared text is still read twice,
      // once under each dialect's reader.
      const std::string text = dialect == KVR_MPS_FORMAT_CPLEX || dialect == KVR_MPS_FORMAT_STRICT
                                   ? t.write(dialect)
                                   : fixed;
      Task back;
      ASSERT_EQ(back.read(text, dialect), KVR_RES_OK) << n.name << dialect << back.lastreport();
      const Problem q = mpstest::snapshot(back.task);
      // Numbers and structure are compared apart from names, so a failure shows which of the two
      // was lost.
      EXPECT_TRUE(q == p) << n.name << " dialect " << dialect;
      EXPECT_TRUE(q.samenames(p)) << n.name << " dialect " << dialect;
    }
  }
}

// Output of a command, or "" when it cannot run.
std::string run(const std::string &command) {
  std::string out;
  // popen starts a shell, so a missing program still gives a stream, only without standard output.
  // Error text is caught just where the command itself ends in 2>&1.
  if (FILE *p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The exit status is dropped: callers judge a command by its text alone.
    pclose(p);
  }
  return out;
}

// Another MPS reader, GLPK's glpsol (Debian's glpk-utils, installed by
// scripts/install-deps), reads the files written to the same sizes. Its free
// form: full-precision numbers overrun the columns of its fixed form. GLPK
// knows no OBJSENSE section: those two lines are left out of its copy.
TEST(MpsWriter, GlpsolReadsWrittenFilesToTheSameSizes) {
  // The shell's "command -v" prints a path when the program is found and nothing otherwise, so a
  // machine without glpsol skips the test instead of failing it.
  if (run("command -v glpsol").empty()) GTEST_SKIP() << "glpsol not found (install glpk-utils)";
  // The process id keeps test processes that run side by side from writing over each other's file.
  // The one path serves all problems in turn.
  const std::string path = testing::TempDir() + "kovrawmps_glpsol_" + std::to_string(getpid()) + ".mps";
  for (const Netlib &n : kNetlib) {
    Task t;
    KVR_putintparam(t.task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_STRICT);
    const std::string in = mpstest::fixturepath(std::string("netlib/") + n.name + ".mps.gz");
    ASSERT_EQ(KVR_readdata(t.task, in.c_str()), KVR_RES_OK) << n.name;
    std::string text = t.write(KVR_MPS_FORMAT_FREE);
    const size_t at = text.find("OBJSENSE\n");
    ASSERT_NE(at, std::string::npos);
    // The inner find gives the end of the OBJSENSE line, the outer one the end of the line below
    // it, and + 1 takes in that newline. For "OBJSENSE\n    MIN\n" the second newline is at + 16,
    // so 17 characters go.
    text.erase(at, text.find('\n', text.find('\n', at) + 1) + 1 - at);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before glpsol opens it. A named stream would need an explicit close.
    std::ofstream(path) << text;
    const std::string sizes = std::to_string(n.rows) + " rows, " + std::to_string(n.cols) +
                              " columns, " + std::to_string(n.nonzeros) + " non-zeros";
    // With --check glpsol reads the model and stops without solving it, so the run depends on the
    // file's form only.
    const std::string out = run("glpsol --check --freemps " + path + " 2>&1");
    EXPECT_NE(out.find(sizes), std::string::npos) << n.name << "\n" << out;
  }
  std::remove(path.c_str());
}

// GLPK's LP reader reads the LP files Kovra writes to the same sizes (it
// counts no objective row). Problems with ranged rows or an objective
// constant are left out: GLPK's LP dialect has neither.
TEST(LpWriter, GlpsolReadsWrittenFilesToTheSameSizes) {
  if (run("command -v glpsol").empty()) GTEST_SKIP() << "glpsol not found (install glpk-utils)";
  const std::string path = testing::TempDir() + "kovrawlp_glpsol_" + std::to_string(getpid()) + ".lp";
  for (const char *name : {"afiro", "kb2", "israel", "etamacro"}) {
    Task t;
    const std::string in = mpstest::fixturepath(std::string("netlib/") + name + ".mps.gz");
    ASSERT_EQ(KVR_readdata(t.task, in.c_str()), KVR_RES_OK) << name;
    // No format is passed here: the .lp ending of the path selects the writer.
    ASSERT_EQ(KVR_writedata(t.task, path.c_str()), KVR_RES_OK) << name << t.lastreport();
    // The sizes come from the task and not from kNetlib, whose rows and nonzeros include the
    // objective that glpsol does not count in an LP file.
    int32_t numcon = 0, numvar = 0;
    int64_t numanz = 0;
    KVR_getnumcon(t.task, &numcon);
    KVR_getnumvar(t.task, &numvar);
    KVR_getnumanz64(t.task, &numanz);
    const std::string sizes = std::to_string(numcon) + " rows, " + std::to_string(numvar) +
                              " columns, " + std::to_string(numanz) + " non-zeros";
    const std::string out = run("glpsol --check --lp " + path + " 2>&1");
    EXPECT_NE(out.find(sizes), std::string::npos) << name << "\n" << out;
  }
  std::remove(path.c_str());
}

// p is taken before the parameter is changed and the text written, so the comparison runs against
// what the reader made of the fixture.
TEST(MpsWriter, FixtureRoundTripsInTheFreeDialect) {
  Task t;
  KVR_putintparam(t.task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_FREE);
  ASSERT_EQ(KVR_readdata(t.task, mpstest::fixturepath("mps/fixture_free.mps").c_str()), KVR_RES_OK);
  const Problem p = mpstest::snapshot(t.task);
  // The indicator is a disjunctive constraint, which MPS files do not hold.
  KVR_putintparam(t.task, KVR_IPAR_WRITE_IGNORE_INCOMPATIBLE_ITEMS, KVR_ON);
  Task back;
  ASSERT_EQ(back.read(t.write(KVR_MPS_FORMAT_FREE)), KVR_RES_OK) << back.lastreport();
  const Problem q = mpstest::snapshot(back.task);
  EXPECT_TRUE(q == p);
  EXPECT_TRUE(q.samenames(p));
}

// The strict dialect's number fields hold twelve characters: a value whose
// shortest text is longer is written as the nearest decimal that fits (as
// many significant digits as the field holds), which the strict reader reads
// back; the relaxed and free dialects keep the shortest text and every bit.
TEST(MpsWriter, StrictNumbersFitTwelveColumns) {
  // Dropping the zero before the point wins one digit: 1/3 becomes a point and eleven digits, -2/3
  // a sign, a point and ten. A sign and an exponent cost most: -1.234568e14 has room for seven
  // significant digits. 0.1 + 0.2 rounds to .30000000000 and loses its trailing zeros, while 0.25
  // fits as it is and keeps its leading zero.
  const struct {
    double value;
    const char *strict;  // the text in the strict file
  } cases[] = {
      {0.25, "0.25"},
      {123456789012.0, "123456789012"},
      {1.0 / 3, ".33333333333"},
      {-2.0 / 3, "-.6666666667"},
      {1.23456789e-5, "1.2345679e-5"},
      {-1.0 / 3 * 1e-7, "-3.333333e-8"},
      {1.2345678901234567e15, "1.2345679e15"},
      {0.1 + 0.2, ".3"},
      {1234567.8901234567, "1234567.8901"},
      {-123456789012345.0, "-1.234568e14"},
  };
  Task t;
  const int32_t n = static_cast<int32_t>(std::size(cases));
  ASSERT_EQ(KVR_appendcons(t.task, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(t.task, n), KVR_RES_OK);
  ASSERT_EQ(KVR_putobjname(t.task, "obj"), KVR_RES_OK);
  ASSERT_EQ(KVR_putconname(t.task, 0, "R"), KVR_RES_OK);
  // 1/7 has no short decimal either, so the exact comparison at the end also covers a number in
  // the right-hand side.
  ASSERT_EQ(KVR_putconbound(t.task, 0, KVR_BK_UP, -1e30, 1.0 / 7), KVR_RES_OK);
  for (int32_t j = 0; j < n; ++j) {
    ASSERT_EQ(KVR_putvarname(t.task, j, ("X" + std::to_string(j)).c_str()), KVR_RES_OK);
    ASSERT_EQ(KVR_putaij(t.task, 0, j, cases[j].value), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarbound(t.task, j, KVR_BK_RA, -cases[j].value, cases[j].value * 2),
              KVR_RES_OK);
  }
  // The cone's parameter goes through a number field like any matrix value. 1/3 is chosen so that
  // the strict file has to shorten it.
  ASSERT_EQ(KVR_appendcone(t.task, KVR_CT_PPOW, 1.0 / 3, 3, std::vector<int32_t>{0, 1, 2}.data()),
            KVR_RES_OK);
  ASSERT_EQ(KVR_putconename(t.task, 0, "K"), KVR_RES_OK);
  const Problem p = mpstest::snapshot(t.task);

  const std::string strict = t.write(KVR_MPS_FORMAT_STRICT);
  for (int32_t j = 0; j < n; ++j) {
    // The line is rebuilt column by column: four blanks, the name padded to eight, two blanks,
    // then R padded to ten, so the number starts in column 25. The newline straight after it
    // proves that nothing trails the value and that each of these lines holds one entry.
    const std::string line = "    X" + std::to_string(j) + std::string(7 - std::to_string(j).size(), ' ') +
                             "  R         " + cases[j].strict + "\n";
    EXPECT_NE(strict.find(line), std::string::npos) << cases[j].strict << "\n" << strict;
  }
  Task back;
  ASSERT_EQ(back.read(strict, KVR_MPS_FORMAT_STRICT), KVR_RES_OK) << back.lastreport() << strict;
  const Problem q = mpstest::snapshot(back.task);
  ASSERT_EQ(q.a.size(), p.a.size());
  // The matrix has a single row and one entry per column, so entry k belongs to case k.
  for (size_t k = 0; k < p.a.size(); ++k) {
    const double want = std::get<2>(p.a[k]), got = std::get<2>(q.a[k]);
    EXPECT_EQ(got, std::strtod(cases[k].strict, nullptr)) << cases[k].strict;
    // Seven significant digits, the fewest in the table, are off by at most half a unit in the
    // seventh, which is 5e-7 of the value. The line above already demands the exact double of the
    // expected text; this one ties that text to the original number.
    EXPECT_LE(std::fabs(got - want), 5e-7 * std::fabs(want)) << cases[k].strict;
  }
  ASSERT_EQ(q.cones.size(), 1u);
  EXPECT_EQ(q.cones[0].par, std::strtod(".33333333333", nullptr));

  // t still holds the unrounded values, since only the copy in back went through the strict text.
  // Both texts are read as free.
  for (int32_t dialect : {KVR_MPS_FORMAT_RELAXED, KVR_MPS_FORMAT_FREE}) {
    Task exact;
    ASSERT_EQ(exact.read(t.write(dialect), KVR_MPS_FORMAT_FREE), KVR_RES_OK) << exact.lastreport();
    EXPECT_TRUE(mpstest::snapshot(exact.task) == p) << dialect;
  }
}

// The banner carries the library's version, so the expected text asks for it at run time and
// survives a version change.
std::string version() {
  int32_t major = 0, minor = 0, revision = 0;
  KVR_getversion(&major, &minor, &revision);
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(revision);
}

TEST(MpsWriter, LayoutOfAnEmptyTaskAndOfLonelyColumns) {
  Task t;
  // Sections without content still get their header lines, and the objective gets the name OBJ
  // because none was set, which is what the warning below reports.
  EXPECT_EQ(t.write(),
            "NAME\n* Written by KOVRA version " + version() +
                "\nOBJSENSE\n    MIN\nROWS\n N  OBJ\nCOLUMNS\nRHS     \nRANGES\nBOUNDS\nENDATA\n");
  EXPECT_TRUE(t.reported(KVR_RES_WRN_INVALID_MPS_OBJ_NAME));
  // X has no entry but a zero cost, and LONGERNAME has no cost entry at all. Both must come out
  // with a COST line of 0, which for X is the only line that keeps the column in the file.
  ASSERT_EQ(t.read("NAME  MINE\nROWS\n N COST\n G R\nCOLUMNS\n X COST 0\n LONGERNAME R 1.25\n"
                   "RHS\n B R 2\nENDATA\n"),
            KVR_RES_OK);
  const std::string text = t.write();
  EXPECT_NE(text.find("NAME           MINE\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ROWS\n N  COST\n G  R\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    X         COST      0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    LONGERNAME  COST      0\n    LONGERNAME  R         1.25\n"), std::string::npos)
      << text;
  // The set name B of the input is not kept: the writer uses its own, rhs.
  EXPECT_NE(text.find("RHS     \n    rhs       R         2\n"), std::string::npos) << text;
  // The long name moves fields right: the free dialect reads it, the fixed ones do not.
  Task back;
  EXPECT_EQ(back.read(text, KVR_MPS_FORMAT_FREE), KVR_RES_OK);
  EXPECT_NE(back.read(text, KVR_MPS_FORMAT_RELAXED), KVR_RES_OK);
}

TEST(MpsWriter, InvalidNamesSwitchToGenericNames) {
  // In the first case the strict reader takes "A B" as one name by its columns, but the writer
  // refuses the blank. The second starts from a valid file and gets its clash later.
  const struct {
    std::string file;
    KVRrescode_enum warning;
  } cases[] = {
      {"ROWS\n N  COST\n L  A B\nCOLUMNS\n    X         A B          1\nENDATA\n",
       KVR_RES_WRN_INVALID_MPS_NAME},
      {"ROWS\n N  COST\n L  COST2\nCOLUMNS\n    X         COST2        1\nENDATA\n",
       KVR_RES_WRN_USING_GENERIC_NAMES},
  };
  for (const auto &c : cases) {
    Task t;
    ASSERT_EQ(t.read("NAME          TASK\n" + c.file, KVR_MPS_FORMAT_STRICT), KVR_RES_OK) << c.file;
    // The row is renamed after reading so that it equals the objective's name, a clash made
    // through the API and not by the file.
    if (c.warning == KVR_RES_WRN_USING_GENERIC_NAMES) KVR_putconname(t.task, 0, "COST");
    const std::string text = t.write();
    EXPECT_TRUE(t.reported(c.warning)) << c.file;
    // rfind from position 0 tests for a prefix. The bare NAME line shows that the task name TASK
    // is dropped as well.
    EXPECT_EQ(text.rfind("NAME\n", 0), 0u) << text;
    // One bad name replaces all of them: X is valid, yet it is written as X1. Generic numbers
    // start at one.
    EXPECT_NE(text.find(" N  OBJ\n L  C1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    X1        C1        1\n"), std::string::npos) << text;
  }
}

TEST(MpsWriter, BoundsOfIntegerAndContinuousVariables) {
  const std::string file =
      "ROWS\n N C\nCOLUMNS\n M 'MARKER' 'INTORG'\n B C 1\n I C 1\n M 'MARKER' 'INTEND'\n"
      " Z C 1\nBOUNDS\n UP V B 1\n LO V I 0\nENDATA\n";
  for (int32_t writeint : {KVR_ON, KVR_OFF}) {
    Task t;
    ASSERT_EQ(t.read(file), KVR_RES_OK);
    KVR_putintparam(t.task, KVR_IPAR_WRITE_MPS_INT, writeint);
    const std::string text = t.write();
    const std::string bounds = text.substr(text.find("BOUNDS\n"));
    const char *expected = writeint == KVR_ON
                               ? "BOUNDS\n BV bound     B       \n LI bound     I         0\nENDATA\n"
                               : "BOUNDS\n UP bound     B         1\nENDATA\n";
    EXPECT_EQ(bounds, expected);
  }
}

TEST(MpsWriter, QuadraticTermsAndConesInTheCplexDialect) {
  Task t;
  // QSECTION gives one triangle of Q in half x'Qx, whereas QCMATRIX holds the full matrix of x'Qx.
  // The entry 0.1 therefore becomes 0.05, and 1/3 for Y X becomes 1/6 at each of two positions,
  // which again add up to 1/3 of xy.
  ASSERT_EQ(t.read("ROWS\n N C\n L Q\nCOLUMNS\n X Q 1\n Y Q 1\n Z C 1\nQSECTION Q\n X X 0.1\n"
                   " Y X 0.3333333333333333\nCSECTION K 0 RQUAD\n X\n Y\n Z\nENDATA\n"),
            KVR_RES_OK);
  const std::string cplex = t.write(KVR_MPS_FORMAT_CPLEX);
  // Half of each term, at both positions, in full precision.
  EXPECT_NE(cplex.find("QCMATRIX      Q\n    X         X         0.05\n"
                       "    Y         X         0.16666666666666666\n"
                       "    X         Y         0.16666666666666666\n"),
            std::string::npos)
      << cplex;
  // The rotated cone 2xy >= z^2 is written as the quadratic row z^2 - 2xy <= 0: 1 on the diagonal
  // for Z, and -1 at both X Y positions.
  EXPECT_NE(cplex.find(" L  K\n"), std::string::npos);
  EXPECT_NE(cplex.find("QCMATRIX      K\n    X         Y         -1\n    Y         X         -1\n"
                       "    Z         Z         1\n"),
            std::string::npos)
      << cplex;
  Task back;
  ASSERT_EQ(back.read(cplex), KVR_RES_OK) << back.lastreport();
  // Only the terms of row Q are compared, because the cone went into the file as a row and the two
  // tasks need not match as a whole.
  EXPECT_EQ(mpstest::snapshot(back.task).qcon[0], mpstest::snapshot(t.task).qcon[0]);
  // A power cone has no CPLEX form.
  const double alpha = 0.5;
  (void)alpha;
  ASSERT_EQ(KVR_appendvars(t.task, 3), KVR_RES_OK);
  // X, Y and Z are 0 to 2, so the three variables just appended are 3 to 5 and the new cone shares
  // no member with K.
  const int32_t members[] = {3, 4, 5};
  ASSERT_EQ(KVR_appendcone(t.task, KVR_CT_PPOW, 0.5, 3, members), KVR_RES_OK);
  t.write(KVR_MPS_FORMAT_CPLEX, KVR_RES_ERR_MPS_WRITE_CPLEX_INVALID_CONE_TYPE);
  EXPECT_EQ(t.lastreport(),
            "An invalid cone type ('4') occurs when writing a CPLEX formatted MPS file.");
}

}  // namespace kovrawmps_test
