// Text solution files and the statistics file: the layout against a golden
// file, the switches and names, the filters, compression, refusals and write
// failures; the statistics lines, their quoting and the safe open.
#include "api/kovrawsol.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "api/kovrainfo.h"
#include "api/kovrasol.h"

namespace kovrawsol_test {

// Records what the library reports through its response callback; codes[i] and texts[i] belong to
// the same report. The function is static so that it can be passed as a plain function pointer,
// and the object itself travels as the handle.
struct Reports {
  std::vector<KVRrescode_enum> codes;
  std::vector<std::string> texts;
  static int32_t KVR_CALL fn(void *h, KVRrescode_enum code, const char *text) {
    auto *self = static_cast<Reports *>(h);
    self->codes.push_back(code);
    self->texts.push_back(text);
    return 0;
  }
};

// Reads the raw bytes, so it also serves for compressed files. An empty file and one that cannot
// be opened both give an empty string; callers check the result of the write first.
std::string readfile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Line ends are dropped and blank lines stay as empty strings, so indices match line positions in
// the file. A final line end does not add an entry.
std::vector<std::string> filelines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Gives each test its own environment, task and temporary directory. File names should come from
// path(), which registers them for removal. The response callback holds the address of rep, so
// tests clear it by assigning a new value, which leaves the address unchanged.
class SolutionFiles : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_putresponsefunc(task, Reports::fn, &rep), KVR_RES_OK);
    // mkdtemp replaces the X characters in place, so the template must be a writable array and the
    // final name is read from it afterwards.
    char tmpl[] = "/tmp/kovrawsolXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // The task goes before the environment it was made in. The files go before the directory,
    // since rmdir only removes an empty one. A registered file that was never written just makes
    // unlink fail, which is ignored.
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
    for (const auto &f : files) ::unlink(f.c_str());
    ::rmdir(dir.c_str());
  }
  // Registers the name even if nothing is written to it. The path is returned as a copy, so later
  // calls that grow the vector do not affect it.
  std::string path(const std::string &name) {
    files.push_back(dir + "/" + name);
    return files.back();
  }
  // c1 in [0, 4] basic at 2.5, c2 free; x1 >= 0 at its bound, x2 <= 5 at its
  // bound; the objective is 0, so are both objective values.
  void smalllp() {
    ASSERT_EQ(KVR_puttaskname(task, "demo"), KVR_RES_OK);
    ASSERT_EQ(KVR_putobjname(task, "cost"), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(task, 2), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
    // Constraint 1 gets no bound and stays free, which the table shows as NONE in both limit
    // columns.
    ASSERT_EQ(KVR_putconbound(task, 0, KVR_BK_RA, 0.0, 4.0), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_LO, 0.0, 0.0), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarbound(task, 1, KVR_BK_UP, 0.0, 5.0), KVR_RES_OK);
    const char *names[] = {"c1", "c2", "x1", "x2"};
    ASSERT_EQ(KVR_putconname(task, 0, names[0]), KVR_RES_OK);
    ASSERT_EQ(KVR_putconname(task, 1, names[1]), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarname(task, 0, names[2]), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarname(task, 1, names[3]), KVR_RES_OK);
    // All three solutions hold the same numbers, so differences between their files come from the
    // writer and not from the data. Only the solution status of the integer one differs.
    for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
      // These keys become the AT column: BS and SB for the constraints, LL and UL for the
      // variables.
      const int32_t skc[] = {KVR_SK_BAS, KVR_SK_SUPBAS}, skx[] = {KVR_SK_LOW, KVR_SK_UPR};
      const double xc[] = {2.5, -1.25}, xx[] = {0.0, 5.0};
      const double slc[] = {0.75, 0.0}, suc[] = {0.0, 0.0}, slx[] = {1.5, 0.0}, sux[] = {0, 0};
      const double y[] = {0.75, 0.0};
      ASSERT_EQ(KVR_putsolution(task, w, skc, skx, nullptr, xc, xx, y, slc, suc, slx, sux,
                                nullptr),
                KVR_RES_OK);
      kovrasol_putprosta(task, w, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
      kovrasol_putsolsta(task, w, w == KVR_SOL_ITG ? KVR_SOL_STA_INTEGER_OPTIMAL
                                                   : KVR_SOL_STA_OPTIMAL);
    }
    rep = Reports{};  // the basic solution's warning about its basis size
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Reports rep;
  std::string dir;
  std::vector<std::string> files;
};

// The tables for the task of smalllp(). Columns have fixed widths and the last one is padded too,
// so the trailing blanks are part of the expected text. An absent bound is written as NONE, not as
// an infinite number.
const char *const kLpTables =
    "\n"
    "CONSTRAINTS\n"
    "INDEX      NAME                   AT ACTIVITY                 LOWER LIMIT        UPPER "
    "LIMIT        DUAL LOWER               DUAL UPPER              \n"
    "0          c1                     BS 2.5                      0                  4     "
    "             0.75                     0                       \n"
    "1          c2                     SB -1.25                    NONE               NONE  "
    "             0                        0                       \n"
    "\n"
    "VARIABLES\n"
    "INDEX      NAME                   AT ACTIVITY                 LOWER LIMIT        UPPER "
    "LIMIT        DUAL LOWER               DUAL UPPER              \n"
    "0          x1                     LL 0                        0                  NONE  "
    "             1.5                      0                       \n"
    "1          x2                     UL 5                        NONE               5     "
    "             0                        0                       \n";

TEST_F(SolutionFiles, InteriorPointFileLayout) {
  smalllp();
  const std::string p = path("lp.sol");
  ASSERT_EQ(KVR_writesolution(task, KVR_SOL_ITR, p.c_str()), KVR_RES_OK);
  // Compares the whole file, so a change of any width or blank fails here. The std::string makes
  // the sum with the table constant possible. The name line ends in a blank, and the objective
  // values are padded to the width of a number column.
  EXPECT_EQ(readfile(p), std::string("NAME                : demo \n"
                                     "PROBLEM STATUS      : PRIMAL_AND_DUAL_FEASIBLE\n"
                                     "SOLUTION STATUS     : OPTIMAL\n"
                                     "OBJECTIVE NAME      : cost\n"
                                     "PRIMAL OBJECTIVE    : 0                       \n"
                                     "DUAL OBJECTIVE      : 0                       \n") +
                             kLpTables);
  EXPECT_TRUE(rep.codes.empty());
}

TEST_F(SolutionFiles, IntegerFileHasNoDuals) {
  smalllp();
  // Takes the whole constraint table out of the integer file, title included, so the variables
  // follow the header directly.
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_WRITE_INT_CONSTRAINTS, 0), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_WRITE_GENERIC_NAMES, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_putcallbackfunc(task, nullptr, nullptr), KVR_RES_OK);
  const std::string p = path("lp.int");
  ASSERT_EQ(KVR_writesolution(task, KVR_SOL_ITG, p.c_str()), KVR_RES_OK);
  const std::vector<std::string> lines = filelines(p);
  // Five header lines, as there is no dual objective, then a blank line and the title, then the
  // column heading and two variables.
  ASSERT_EQ(lines.size(), 5u + 2u + 3u);
  EXPECT_EQ(lines[3], "OBJECTIVE NAME      : OBJ");
  EXPECT_EQ(lines[4].rfind("PRIMAL OBJECTIVE", 0), 0u);
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "VARIABLES");
  // Generic names (X1, X2: the width still follows the task's longest name).
  EXPECT_EQ(lines[7],
            "INDEX      NAME                   AT ACTIVITY                 LOWER LIMIT        "
            "UPPER LIMIT       ");
  // Generic names count from one while the INDEX column counts from zero, so index 0 is X1. The
  // line ends after the upper limit: an integer solution has no dual columns.
  EXPECT_EQ(lines[8],
            "0          X1                     LL 0                        0                  "
            "NONE              ");
}

TEST_F(SolutionFiles, NamesSwitchesAndRefusals) {
  smalllp();
  // A name with a blank makes the whole file generic, with a warning, unless
  // invalid names are to be written as they are.
  ASSERT_EQ(KVR_putvarname(task, 1, "x 2"), KVR_RES_OK);
  const std::string p = path("names.sol");
  ASSERT_EQ(KVR_writesolution(task, KVR_SOL_BAS, p.c_str()), KVR_RES_OK);
  // Exactly one warning, although every name in the file is affected. The valid names c1, c2 and
  // cost are replaced as well, as the next checks show.
  ASSERT_EQ(rep.codes, std::vector<KVRrescode_enum>{KVR_RES_WRN_USING_GENERIC_NAMES});
  std::string text = readfile(p);
  EXPECT_NE(text.find("\n1          C2 "), std::string::npos);
  EXPECT_NE(text.find("OBJECTIVE NAME      : OBJ\n"), std::string::npos);
  EXPECT_EQ(text.find("x 2"), std::string::npos);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_WRITE_SOL_IGNORE_INVALID_NAMES, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_writesolution(task, KVR_SOL_BAS, p.c_str()), KVR_RES_OK);
  EXPECT_NE(readfile(p).find("\n1          x 2 "), std::string::npos);
  // Still the one warning from the first write: writing invalid names on request is not reported.
  EXPECT_EQ(rep.codes.size(), 1u);

  // The header switch off: an empty file and success.
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_WRITE_SOL_HEAD, 0), KVR_RES_OK);
  // The file still holds the text of the previous write, so an empty result also shows that old
  // content is discarded.
  ASSERT_EQ(KVR_writesolution(task, KVR_SOL_ITR, p.c_str()), KVR_RES_OK);
  EXPECT_EQ(readfile(p), "");

  // The name from the parameter of the solution type, or a refusal.
  rep = Reports{};
  const std::string q = path("byparam.sol");
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_BAS_SOL_FILE_NAME, q.c_str()), KVR_RES_OK);
  // The header switch is still off here, yet the basic file keeps its tables: that switch acts on
  // the interior-point file and not on this one.
  ASSERT_EQ(KVR_writesolution(task, KVR_SOL_BAS, nullptr), KVR_RES_OK);
  EXPECT_NE(readfile(q).find("VARIABLES"), std::string::npos);
  // The parameter set above belongs to the basic solution. It does not serve as a fallback for the
  // interior-point one, so the empty name is refused.
  EXPECT_EQ(KVR_writesolution(task, KVR_SOL_ITR, ""), KVR_RES_ERR_INVALID_SOL_FILE_NAME);
  EXPECT_EQ(rep.texts.back(), "'' is an invalid solution file name.");
  EXPECT_EQ(KVR_writesolution(task, 7, p.c_str()), KVR_RES_ERR_INVALID_WHICHSOL);
  // Deletes the integer solution so that the next call asks for one that is valid as a type but
  // has no values.
  ASSERT_EQ(KVR_deletesolution(task, KVR_SOL_ITG), KVR_RES_OK);
  EXPECT_EQ(KVR_writesolution(task, KVR_SOL_ITG, p.c_str()), KVR_RES_ERR_UNDEF_SOLUTION);
  EXPECT_EQ(KVR_writesolution(task, KVR_SOL_BAS, (dir + "/no/dir.sol").c_str()),
            KVR_RES_ERR_FILE_OPEN);
  // The device accepts the open and fails the write, which separates this error from the open
  // error before it.
  if (::access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(KVR_writesolution(task, KVR_SOL_BAS, "/dev/full"), KVR_RES_ERR_FILE_WRITE);
  }
  EXPECT_EQ(KVR_writesolution(nullptr, 0, "x"), KVR_RES_ERR_NULL_TASK);
}

TEST_F(SolutionFiles, FilterRules) {
  // Comparisons with NaN are false, so the way each limit is tested decides whether such an item
  // stays. The last four cases fix that outcome for each kind of filter.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The fields are on, relative and value. abslow asks for an activity of at least 1; rellow for
  // at least the lower bound plus 0.5, so with a lower bound of 1 an activity of 1.4 is left out
  // and 1.5 stays. absupr lets through at most 3.
  const kovrawsol_filter off{false, false, 0}, abslow{true, false, 1.0}, rellow{true, true, 0.5},
      absupr{true, false, 3.0}, relupr{true, true, -0.5};
  // Bounds are given as numbers even where the bound key says there is none. The key decides: with
  // KVR_BK_UP the lower value 1 is ignored and an activity of -9 passes a relative lower filter.
  struct Case {
    kovrawsol_filter low, upr;
    int32_t bk;
    double lower, upper, activity;
    bool passes;
  } cases[] = {
      {off, off, KVR_BK_FR, 0, 0, -1e9, true},
      {abslow, off, KVR_BK_FR, 0, 0, 0.5, false},
      {abslow, off, KVR_BK_FR, 0, 0, 1.0, true},
      {rellow, off, KVR_BK_RA, 1, 4, 1.4, false},
      {rellow, off, KVR_BK_LO, 1, 4, 1.5, true},
      {rellow, off, KVR_BK_UP, 1, 4, -9, true},  // no lower bound: stays
      {off, absupr, KVR_BK_FR, 0, 0, 3.5, false},
      {off, relupr, KVR_BK_FX, 2, 2, 1.6, false},
      {off, relupr, KVR_BK_UP, 0, 2, 1.5, true},
      {off, relupr, KVR_BK_LO, 0, 2, 99, true},  // no upper bound: stays
      // NaN: only the relative upper filter leaves the item out.
      {abslow, off, KVR_BK_FR, 0, 0, nan, true},
      {rellow, off, KVR_BK_LO, 0, 0, nan, true},
      {off, absupr, KVR_BK_FR, 0, 0, nan, true},
      {off, relupr, KVR_BK_UP, 0, 2, nan, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(kovrawsol_passes(c.low, c.upr, c.bk, c.lower, c.upper, c.activity), c.passes)
        << c.bk << " " << c.activity;

  kovrawsol_filter f;
  // For a lower filter a leading plus means relative to the bound, and leading blanks are skipped.
  // A minus is an ordinary sign here, so "-0.5" in the next call is an absolute limit.
  EXPECT_EQ(kovrawsol_readfilter(task, "  +0.5", false, &f), KVR_RES_OK);
  EXPECT_TRUE(f.on && f.relative && f.value == 0.5);
  EXPECT_EQ(kovrawsol_readfilter(task, "-0.5", false, &f), KVR_RES_OK);
  EXPECT_TRUE(f.on && !f.relative && f.value == -0.5);
  EXPECT_EQ(kovrawsol_readfilter(task, "-0.5", true, &f), KVR_RES_OK);
  EXPECT_TRUE(f.on && f.relative && f.value == 0.5);
  // A string of blanks switches the filter off without a warning, unlike text that is not a
  // number.
  EXPECT_EQ(kovrawsol_readfilter(task, "   ", true, &f), KVR_RES_OK);
  EXPECT_FALSE(f.on);
  EXPECT_TRUE(rep.codes.empty());
  // An invalid filter is reported and not applied (not taken as 0).
  EXPECT_EQ(kovrawsol_readfilter(task, "+abc", false, &f), KVR_RES_OK);
  EXPECT_FALSE(f.on);
  EXPECT_EQ(rep.codes, std::vector<KVRrescode_enum>{KVR_RES_WRN_SOL_FILTER});
}

TEST_F(SolutionFiles, FiltersInTheFile) {
  smalllp();
  // Constraints at least 0.5 above their lower bound (c1; c2 has none), and
  // variables at most 4 (x1): an invalid upper filter is ignored.
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_SOL_FILTER_XC_LOW, "+0.5"), KVR_RES_OK);
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_SOL_FILTER_XC_UPR, "junk"), KVR_RES_OK);
  // An absolute limit: x1 at 0 stays and x2 at 5 is left out.
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_SOL_FILTER_XX_UPR, "4"), KVR_RES_OK);
  const std::string p = path("filtered.sol");
  ASSERT_EQ(KVR_writesolution(task, KVR_SOL_ITR, p.c_str()), KVR_RES_OK);
  EXPECT_EQ(rep.codes, std::vector<KVRrescode_enum>{KVR_RES_WRN_SOL_FILTER});
  const std::string text = readfile(p);
  // Searching for the line start, index and name together finds only a table row, not the same
  // characters elsewhere in the file.
  EXPECT_NE(text.find("\n0          c1 "), std::string::npos);
  EXPECT_NE(text.find("\n1          c2 "), std::string::npos);
  EXPECT_NE(text.find("\n0          x1 "), std::string::npos);
  EXPECT_EQ(text.find("\n1          x2 "), std::string::npos);
  // Keeping basic items overrides the filters.
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_SOL_FILTER_XC_LOW, "10"), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_SOL_FILTER_KEEP_BASIC, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_writesolution(task, KVR_SOL_ITR, p.c_str()), KVR_RES_OK);
  EXPECT_NE(readfile(p).find("\n0          c1 "), std::string::npos);
  EXPECT_EQ(readfile(p).find("\n1          c2 "), std::string::npos);
}

TEST_F(SolutionFiles, ConesAndMatrixVariables) {
  // A cone adds the untitled conic dual column to the interior-point
  // variables; a 2 x 2 matrix variable gives three entries.
  ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
  const int32_t members[] = {0, 1, 2};
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 3, members), KVR_RES_OK);
  const int32_t dims[] = {2};
  ASSERT_EQ(KVR_appendbarvars(task, 1, dims), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarvarname(task, 0, "S"), KVR_RES_OK);
  const double snx[] = {0.5, 0.25, 0.125};
  // Only the conic duals are supplied, as the last argument; everything else is null.
  ASSERT_EQ(KVR_putsolution(task, KVR_SOL_ITR, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, snx),
            KVR_RES_OK);
  const double barx[] = {1.0, 2.0, 3.0}, bars[] = {-1.0, -2.0, -3.0};
  ASSERT_EQ(KVR_putbarxj(task, KVR_SOL_ITR, 0, barx), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarsj(task, KVR_SOL_ITR, 0, bars), KVR_RES_OK);
  // The variables and the cone have no names. With this switch on, names are written as they
  // stand, so S appears in the matrix table.
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_WRITE_SOL_IGNORE_INVALID_NAMES, 1), KVR_RES_OK);
  const std::string p = path("conic.sol");
  ASSERT_EQ(KVR_writesolution(task, KVR_SOL_ITR, p.c_str()), KVR_RES_OK);
  const std::vector<std::string> lines = filelines(p);
  // Six header lines; a blank, title, heading and three rows for the variables; the same again for
  // the matrix entries. A task without constraints gets no constraint table at all.
  ASSERT_EQ(lines.size(), 6u + 6u + 6u);
  // The conic dual is the last column, padded to 24 characters, so it can be cut off from the end
  // whatever the width of the name column.
  EXPECT_EQ(lines[9].substr(lines[9].size() - 24), "0.5                     ");
  EXPECT_EQ(lines[11].substr(lines[11].size() - 24), "0.125                   ");
  EXPECT_EQ(lines[13], "SYMMETRIC MATRIX VARIABLES");
  EXPECT_EQ(lines[14],
            "INDEX      NAME                I         J         PRIMAL                   DUAL      "
            "              ");
  // INDEX counts the entries here and not the variables: the single variable S takes 0, 1 and 2
  // for its lower triangle (0,0), (1,0), (1,1).
  EXPECT_EQ(lines[15],
            "0          S                   0         0         1                        -1        "
            "              ");
  EXPECT_EQ(lines[16].substr(0, 42), "1          S                   1         0");
  EXPECT_EQ(lines[17].substr(0, 42), "2          S                   1         1");
}

TEST_F(SolutionFiles, AffineConicConstraints) {
  // One ACC "K" over (x0 + 0, 0 + 0.5) with b = (0.25, 0), at x0 = 2: its
  // activity is (1.75, 0.5); the interior-point file shows the duals, the
  // integer file b, the basic file only the title.
  ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_FR, 0, 0), KVR_RES_OK);
  ASSERT_EQ(KVR_appendafes(task, 2), KVR_RES_OK);
  // Row 0 has just this entry and row 1 just a constant. The activity is F x + g - b: 1 * 2 + 0 -
  // 0.25 = 1.75 for row 0 and 0 + 0.5 - 0 = 0.5 for row 1.
  ASSERT_EQ(KVR_putafefentry(task, 0, 0, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putafeg(task, 1, 0.5), KVR_RES_OK);
  int64_t dom = -1;
  ASSERT_EQ(KVR_appendrplusdomain(task, 2, &dom), KVR_RES_OK);
  const double b[] = {0.25, 0.0};
  ASSERT_EQ(KVR_appendaccseq(task, dom, 2, 0, b), KVR_RES_OK);
  ASSERT_EQ(KVR_putaccname(task, 0, "K"), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
  // Every item gets a valid name, so the file is not switched to generic names and K is written as
  // it is.
  ASSERT_EQ(KVR_putconname(task, 0, "c"), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarname(task, 0, "x0"), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarname(task, 1, "x1"), KVR_RES_OK);
  const double xx[] = {2.0, 0.0}, doty[] = {1.0, 3.0};
  const int32_t skc[] = {KVR_SK_BAS}, skx[] = {KVR_SK_BAS, KVR_SK_FIX};
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG})
    ASSERT_EQ(KVR_putsolution(task, w, skc, skx, nullptr, nullptr, xx, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr),
              KVR_RES_OK);
  // Only the interior-point solution gets conic duals, and only its file has a DUAL column; the
  // integer file shows b in that place.
  ASSERT_EQ(KVR_putaccdoty(task, KVR_SOL_ITR, 0, doty), KVR_RES_OK);
  // The name column is 18 wider than the longest name and its terminator.
  int32_t maxlen = 0;
  ASSERT_EQ(KVR_getmaxnamelen(task, &maxlen), KVR_RES_OK);
  // One shorter than the column, because K takes the first place: 1 + (maxlen + 17) = maxlen + 18.
  // The heading NAME is four long and therefore drops three blanks from the padding.
  const std::string pad(static_cast<size_t>(maxlen + 18) - 1, ' ');
  // Writes one solution type and cuts out the ACC table. The checks are EXPECT because the lambda
  // returns a value; if the title is not found the whole file is returned, so that the comparison
  // shows it.
  auto table = [&](int32_t w) {
    const std::string p = path("acc" + std::to_string(w) + ".sol");
    EXPECT_EQ(KVR_writesolution(task, w, p.c_str()), KVR_RES_OK);
    const std::string text = readfile(p);
    const size_t at = text.find("\nAFFINE CONIC CONSTRAINTS\n");
    EXPECT_NE(at, std::string::npos);
    // Starts after the line end found by the search and runs up to and including the one before
    // VARIABLES. The blank line between the tables is thus included, which is why the expected
    // texts end in two line ends.
    return at == std::string::npos ? text : text.substr(at + 1, text.find("\nVARIABLES") - at);
  };
  EXPECT_EQ(table(KVR_SOL_ITR),
            "AFFINE CONIC CONSTRAINTS\n"
            "INDEX      NAME" + pad.substr(3) + " I          ACTIVITY                 DUAL     "
            "               \n"
            "0          K" + pad + " 0          1.75                     1                   "
            "    \n"
            "1          K" + pad + " 1          0.5                      3                   "
            "    \n\n");
  EXPECT_EQ(table(KVR_SOL_ITG),
            "AFFINE CONIC CONSTRAINTS\n"
            "INDEX      NAME" + pad.substr(3) + " I          ACTIVITY                 B        "
            "         \n"
            "0          K" + pad + " 0          1.75                     0.25              \n"
            "1          K" + pad + " 1          0.5                      0                 \n\n");
  EXPECT_EQ(table(KVR_SOL_BAS), "AFFINE CONIC CONSTRAINTS\n\n");
  // The reader passes over the table.
  rep = Reports{};
  const std::string p = path("accback.sol");
  ASSERT_EQ(KVR_writesolution(task, KVR_SOL_ITR, p.c_str()), KVR_RES_OK);
  // Reads into the same task, whose names match those in the file. Success without any report
  // shows that the extra table does not disturb the reader.
  ASSERT_EQ(KVR_readsolution(task, KVR_SOL_ITR, p.c_str()), KVR_RES_OK);
  EXPECT_TRUE(rep.codes.empty());
}

TEST_F(SolutionFiles, CompressedByName) {
  smalllp();
  const std::string gz = path("lp.sol.gz"), zst = path("lp.sol.zst");
  ASSERT_EQ(KVR_writesolution(task, KVR_SOL_BAS, gz.c_str()), KVR_RES_OK);
  ASSERT_EQ(KVR_writesolution(task, KVR_SOL_BAS, zst.c_str()), KVR_RES_OK);
  const std::string a = readfile(gz), b = readfile(zst);
  ASSERT_GE(a.size(), 2u);
  // The files are recognised by their opening bytes: 1f 8b for gzip and 28 b5 2f fd for Zstandard.
  // The cast matters because char may be signed, and 0x8b would then compare as a negative number.
  EXPECT_EQ(static_cast<unsigned char>(a[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(a[1]), 0x8b);
  ASSERT_GE(b.size(), 4u);
  EXPECT_EQ(b.substr(0, 4), std::string("\x28\xb5\x2f\xfd", 4));
}

TEST_F(SolutionFiles, StatisticsFile) {
  // Two known values are planted, one floating-point and one too large for 32 bits, so that their
  // lines can be compared in full.
  kovrainfo_putdinf(task, KVR_DINF_READ_DATA_TIME, 0.1);
  kovrainfo_putliinf(task, KVR_LIINF_RD_NUMANZ, 1234567890123LL);
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_STAT_NAME, "run"), KVR_RES_OK);
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_STAT_KEY, "k1"), KVR_RES_OK);
  // With compression off the file can be read as lines of text.
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_COMPRESS_STATFILE, 0), KVR_RES_OK);
  const std::string p = path("stat.csv");
  ASSERT_EQ(KVR_writestat(task, p.c_str()), KVR_RES_OK);
  const std::vector<std::string> lines = filelines(p);
  ASSERT_EQ(lines.size(), 455u);
  // The doubles come first, so the item code is itself the line index; the long integers need the
  // sizes of the two groups before them added.
  EXPECT_EQ(lines[KVR_DINF_READ_DATA_TIME], "run,k1,KVR_DINF_READ_DATA_TIME,0.1");
  EXPECT_EQ(lines[101 + 106 + KVR_LIINF_RD_NUMANZ], "run,k1,KVR_LIINF_RD_NUMANZ,1234567890123");
  EXPECT_EQ(lines[101].rfind("run,k1,KVR_IINF_", 0), 0u);
  EXPECT_EQ(lines[101 + 106 + 21].rfind("run,k1,KVR_DINF_PRIVATE_", 0), 0u);
  EXPECT_EQ(lines[454].rfind("run,k1,KVR_LIINF_PRIVATE_", 0), 0u);
  // Three commas mean four fields in every line: name, key, item and value.
  for (const std::string &l : lines) EXPECT_EQ(std::count(l.begin(), l.end(), ','), 3) << l;

  // A name holding commas, quotes and a line end cannot make lines of its own.
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_STAT_NAME, "a,b\nKVR_FAKE,1"), KVR_RES_OK);
  ASSERT_EQ(KVR_writestat(task, p.c_str()), KVR_RES_OK);
  // The whole text is examined and not the lines, since the line end inside the quoted field would
  // split it. The quotes keep it one field for a CSV reader.
  const std::string text = readfile(p);
  EXPECT_EQ(text.rfind("\"a,b\nKVR_FAKE,1\",k1,KVR_DINF_", 0), 0u);
  // A quote inside a field is doubled and the field is enclosed in quotes; a field without special
  // characters stays as it is.
  EXPECT_EQ(kovrawsol_csvfield("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(kovrawsol_csvfield("plain"), "plain");

  // Compressed on request.
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_COMPRESS_STATFILE, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_writestat(task, p.c_str()), KVR_RES_OK);
  // The name still ends in .csv, so here the parameter decides on compression and not the suffix.
  EXPECT_EQ(static_cast<unsigned char>(readfile(p)[0]), 0x1f);

  // A symbolic link is not followed; the file is made private.
  const std::string target = path("target"), link = path("link.csv");
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // link is used.
  std::ofstream(target) << "keep";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(KVR_writestat(task, link.c_str()), KVR_RES_ERR_FILE_OPEN);
  // The error code alone would not show whether the target had been truncated first; its content
  // must be unchanged.
  EXPECT_EQ(readfile(target), "keep");
  struct stat st;
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // Masking with 0777 removes the file type bits. What is left must be read and write for the
  // owner and nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(KVR_writestat(task, nullptr), KVR_RES_ERR_INVALID_FILE_NAME);
  EXPECT_EQ(KVR_writestat(nullptr, "x"), KVR_RES_ERR_NULL_TASK);
  if (::access("/dev/full", W_OK) == 0) {
    // Compression was switched on above; turning it off again makes this a failure of the plain
    // write path.
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_COMPRESS_STATFILE, 0), KVR_RES_OK);
    EXPECT_EQ(KVR_writestat(task, "/dev/full"), KVR_RES_ERR_FILE_WRITE);
  }
}

}  // namespace kovrawsol_test
